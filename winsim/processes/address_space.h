// The 32-bit address space of one simulated process: regions with a state
// (committed or reserved), a protection and bytes, split at page boundaries
// where protections differ. Protections and states use Windows' values
// (PAGE_*, MEM_*); addresses are uint32_t on every host.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace winsim {

const uint32_t kPageSize = 0x1000;

struct MemoryRegion {
  uint32_t base = 0;
  uint32_t size = 0;            // a multiple of the page size
  uint32_t allocationBase = 0;  // base of the mapping this region belongs to
  uint32_t allocationProtect = 0;
  uint32_t state = 0;          // MEM_COMMIT or MEM_RESERVE
  uint32_t protection = 0;     // PAGE_*; 0 while reserved
  uint32_t type = 0;           // MEM_PRIVATE, MEM_IMAGE or MEM_MAPPED
  std::wstring mappedFile;     // full Win32 path of the file an image or view maps
  std::vector<uint8_t> bytes;  // empty while all zeros
  uint32_t End() const { return base + size; }
};

class AddressSpace {
 public:
  // Maps committed memory of `size` bytes (rounded up to pages) at `base` (a
  // page boundary), zero-filled and then holding `bytes` from its start.
  // Overlapping an existing region fails loudly.
  void Map(uint32_t base, uint32_t size, uint32_t protection, const std::vector<uint8_t>& bytes = {},
           uint32_t type = 0x20000 /*MEM_PRIVATE*/, const std::wstring& mappedFile = L"");
  // Reserves address space without committing it.
  void Reserve(uint32_t base, uint32_t size);
  // The lowest free page-aligned base of `size` bytes at or above `from`.
  uint32_t FindFree(uint32_t size, uint32_t from = 0x00010000) const;
  // Removes the whole mapping that holds `address`; false when none does.
  bool Unmap(uint32_t address);

  // Test-side access with no protection check; unmapped or reserved memory
  // fails loudly.
  void Write(uint32_t address, const void* bytes, size_t count);
  void Write(uint32_t address, const std::vector<uint8_t>& bytes) { Write(address, bytes.data(), bytes.size()); }
  void WriteWord(uint32_t address, uint32_t value);
  void WriteHalf(uint32_t address, uint16_t value);
  void WriteText(uint32_t address, const std::wstring& text);  // UTF-16LE, no terminator
  std::vector<uint8_t> Read(uint32_t address, size_t count) const;
  uint32_t ReadWord(uint32_t address) const;

  // Sets the protection of the pages that [address, address + size) touches.
  void SetProtection(uint32_t address, uint32_t size, uint32_t protection);
  // The protection of the page at `address`; 0 when it is not committed.
  uint32_t Protection(uint32_t address) const;
  bool Mapped(uint32_t address) const;
  // A copy of the region holding `address` (state MEM_FREE and the extent of
  // the free gap when none does).
  MemoryRegion RegionAt(uint32_t address) const;
  // The mapping (base and size over all its regions) that holds `address`;
  // size 0 when none does.
  std::pair<uint32_t, uint32_t> AllocationAt(uint32_t address) const;

  // For the simulated functions: copy as many bytes as can be read (or
  // written) from `address` on, stopping at the first page that cannot;
  // the count copied.
  size_t CopyReadable(uint32_t address, void* out, size_t count) const;
  size_t CopyWritable(uint32_t address, const void* in, size_t count);
  // Changes the protection of committed pages of one mapping, giving the old
  // protection of the first page; false (nothing changed) when a page of the
  // range is free, reserved or in another mapping.
  bool Protect(uint32_t address, uint32_t size, uint32_t protection, uint32_t* oldProtection);
  // Releases reserved or committed memory; false when `address` is not the
  // base of a mapping.
  bool Release(uint32_t address);

 private:
  // Splits regions so that one starts at `address` (page-aligned).
  void SplitAt(uint32_t address);
  const MemoryRegion* Find(uint32_t address) const;
  MemoryRegion* Find(uint32_t address);
  void MapLocked(const MemoryRegion& region);
  // Threads of the tool may read while a test thread writes.
  mutable std::recursive_mutex mutex_;
  std::map<uint32_t, MemoryRegion> regions_;
};

bool IsReadableProtection(uint32_t protection);
bool IsWritableProtection(uint32_t protection);
bool IsValidProtection(uint32_t protection);

}  // namespace winsim
