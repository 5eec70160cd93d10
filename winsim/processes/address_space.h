// The address space of one simulated process: regions with a state
// (committed or reserved), a protection and bytes, split at page boundaries
// where protections differ. Protections and states use Windows' values
// (PAGE_*, MEM_*); addresses are uint64_t on every host. A space is a 32-bit
// process's 4 GB (allocations below 0x7FFF0000) unless it is made the 8 TB of
// a process of 64-bit Windows (allocations below 0x7FFFFFF0000), native or
// WOW64: a WOW64 process's 32-bit view lies in its low 4 GB.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace winsim {

const uint32_t kPageSize = 0x1000;

struct MemoryRegion {
  uint64_t base = 0;
  uint64_t size = 0;            // a multiple of the page size
  uint64_t allocationBase = 0;  // base of the mapping this region belongs to
  uint32_t allocationProtect = 0;
  uint32_t state = 0;          // MEM_COMMIT or MEM_RESERVE
  uint32_t protection = 0;     // PAGE_*; 0 while reserved
  uint32_t type = 0;           // MEM_PRIVATE, MEM_IMAGE or MEM_MAPPED
  std::wstring mappedFile;     // full Win32 path of the file an image or view maps
  std::vector<uint8_t> bytes;  // empty while all zeros
  uint64_t End() const { return base + size; }
};

class AddressSpace {
 public:
  // The 8 TB of a process of 64-bit Windows; only before anything is mapped.
  void MakeSixtyFourBit();
  // One past the highest address, and one past the highest a user
  // allocation may reach (0x7FFF0000 in 4 GB, 0x7FFFFFF0000 in 8 TB).
  uint64_t End() const { return end_; }
  uint64_t UserEnd() const { return userEnd_; }

  // Maps committed memory of `size` bytes (rounded up to pages) at `base` (a
  // page boundary), zero-filled and then holding `bytes` from its start.
  // Overlapping an existing region fails loudly.
  void Map(uint64_t base, uint64_t size, uint32_t protection, const std::vector<uint8_t>& bytes = {},
           uint32_t type = 0x20000 /*MEM_PRIVATE*/, const std::wstring& mappedFile = L"");
  // Reserves address space without committing it.
  void Reserve(uint64_t base, uint64_t size);
  // The lowest free page-aligned base of `size` bytes at or above `from`.
  uint64_t FindFree(uint64_t size, uint64_t from = 0x00010000) const;
  // Removes the whole mapping that holds `address`; false when none does.
  bool Unmap(uint64_t address);

  // Test-side access with no protection check; unmapped or reserved memory
  // fails loudly.
  void Write(uint64_t address, const void* bytes, size_t count);
  void Write(uint64_t address, const std::vector<uint8_t>& bytes) { Write(address, bytes.data(), bytes.size()); }
  void WriteWord(uint64_t address, uint32_t value);
  void WriteQuad(uint64_t address, uint64_t value);
  void WriteHalf(uint64_t address, uint16_t value);
  void WriteText(uint64_t address, const std::wstring& text);  // UTF-16LE, no terminator
  std::vector<uint8_t> Read(uint64_t address, size_t count) const;
  uint32_t ReadWord(uint64_t address) const;
  uint64_t ReadQuad(uint64_t address) const;

  // Sets the protection of the pages that [address, address + size) touches.
  void SetProtection(uint64_t address, uint64_t size, uint32_t protection);
  // The protection of the page at `address`; 0 when it is not committed.
  uint32_t Protection(uint64_t address) const;
  bool Mapped(uint64_t address) const;
  // A copy of the region holding `address` (state MEM_FREE and the extent of
  // the free gap when none does).
  MemoryRegion RegionAt(uint64_t address) const;
  // The mapping (base and size over all its regions) that holds `address`;
  // size 0 when none does.
  std::pair<uint64_t, uint64_t> AllocationAt(uint64_t address) const;

  // For the simulated functions: copy as many bytes as can be read (or
  // written) from `address` on, stopping at the first page that cannot;
  // the count copied.
  size_t CopyReadable(uint64_t address, void* out, size_t count) const;
  size_t CopyWritable(uint64_t address, const void* in, size_t count);
  // Changes the protection of committed pages of one mapping, giving the old
  // protection of the first page; false (nothing changed) when a page of the
  // range is free, reserved or in another mapping.
  bool Protect(uint64_t address, uint64_t size, uint32_t protection, uint32_t* oldProtection);
  // Releases reserved or committed memory; false when `address` is not the
  // base of a mapping.
  bool Release(uint64_t address);

 private:
  // Splits regions so that one starts at `address` (page-aligned).
  void SplitAt(uint64_t address);
  const MemoryRegion* Find(uint64_t address) const;
  MemoryRegion* Find(uint64_t address);
  void MapLocked(const MemoryRegion& region);
  // Threads of the tool may read while a test thread writes.
  mutable std::recursive_mutex mutex_;
  std::map<uint64_t, MemoryRegion> regions_;
  uint64_t end_ = 0x100000000ull;
  uint64_t userEnd_ = 0x7FFF0000ull;
};

bool IsReadableProtection(uint32_t protection);
bool IsWritableProtection(uint32_t protection);
bool IsValidProtection(uint32_t protection);

}  // namespace winsim
