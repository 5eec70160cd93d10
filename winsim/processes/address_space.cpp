// Regions of an address space and the protection rules reads, writes and
// protection changes follow.
#include "winsim/processes/address_space.h"

#include <algorithm>
#include <cstring>

#include "winsim/api/memory.h"
#include "winsim/core/unmodeled.h"

namespace winsim {

namespace {
uint64_t PageDown(uint64_t address) { return address & ~uint64_t(kPageSize - 1); }
uint64_t PageUp(uint64_t address) { return (address + kPageSize - 1) & ~uint64_t(kPageSize - 1); }
const uint32_t kBaseProtections = PAGE_NOACCESS | PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE |
                                  PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
// Regions hold no bytes until something is written to them.
void Materialise(MemoryRegion& region) {
  if (region.bytes.empty()) region.bytes.assign(region.size, 0);
}
void CopyOut(const MemoryRegion& region, uint64_t offset, uint8_t* out, size_t count) {
  if (region.bytes.empty())
    std::memset(out, 0, count);
  else
    std::memcpy(out, region.bytes.data() + offset, count);
}
}  // namespace

bool IsValidProtection(uint32_t protection) {
  uint32_t base = protection & 0xFF;
  return (protection & ~(kBaseProtections | PAGE_GUARD | PAGE_NOCACHE)) == 0 && base != 0 && (base & (base - 1)) == 0;
}

bool IsReadableProtection(uint32_t protection) {
  if (protection & PAGE_GUARD) return false;
  return (protection & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                        PAGE_EXECUTE_WRITECOPY)) != 0;
}

bool IsWritableProtection(uint32_t protection) {
  if (protection & PAGE_GUARD) return false;
  return (protection & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

void AddressSpace::MakeSixtyFourBit() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!regions_.empty()) Unmodeled("widening an address space that holds mappings");
  end_ = 0x80000000000ull;
  userEnd_ = 0x7FFFFFF0000ull;
}

void AddressSpace::MapLocked(const MemoryRegion& region) {
  if (region.base % kPageSize || region.size == 0) Unmodeled("a mapping that does not start on a page");
  uint64_t end = region.base + region.size;
  if (end < region.base || end > end_) Unmodeled("a mapping beyond the end of the address space");
  for (const auto& entry : regions_)
    if (entry.second.base < end && region.base < entry.second.End()) Unmodeled("a mapping over mapped memory");
  regions_[region.base] = region;
}

void AddressSpace::Map(uint64_t base, uint64_t size, uint32_t protection, const std::vector<uint8_t>& bytes,
                       uint32_t type, const std::wstring& mappedFile) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!IsValidProtection(protection)) Unmodeled("mapping memory with an invalid protection");
  MemoryRegion region;
  region.base = base;
  region.size = PageUp(std::max<uint64_t>({size, uint64_t(bytes.size()), uint64_t(1)}));
  region.allocationBase = base;
  region.allocationProtect = protection;
  region.state = MEM_COMMIT;
  region.protection = protection;
  region.type = type;
  region.mappedFile = mappedFile;
  if (!bytes.empty()) {
    region.bytes.assign(region.size, 0);
    std::copy(bytes.begin(), bytes.end(), region.bytes.begin());
  }
  MapLocked(region);
}

void AddressSpace::Reserve(uint64_t base, uint64_t size) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  MemoryRegion region;
  region.base = base;
  region.size = PageUp(size ? size : 1);
  region.allocationBase = base;
  region.allocationProtect = PAGE_NOACCESS;
  region.state = MEM_RESERVE;
  region.type = MEM_PRIVATE;
  MapLocked(region);
}

uint64_t AddressSpace::FindFree(uint64_t size, uint64_t from) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Allocations start on 64 KB boundaries, as Windows places them.
  const uint64_t granularity = 0x10000;
  uint64_t want = PageUp(size ? size : 1);
  uint64_t at = (from + granularity - 1) / granularity * granularity;
  for (const auto& entry : regions_) {
    if (entry.second.End() <= at) continue;
    if (entry.second.base >= at + want) break;
    at = (entry.second.End() + granularity - 1) / granularity * granularity;
  }
  if (at + want > userEnd_) Unmodeled("an address space with no room left");
  return at;
}

std::pair<uint64_t, uint64_t> AddressSpace::AllocationAt(uint64_t address) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const MemoryRegion* region = Find(address);
  if (!region) return {0, 0};
  uint64_t base = region->allocationBase, end = base;
  for (const auto& entry : regions_)
    if (entry.second.allocationBase == base) end = std::max(end, entry.second.End());
  return {base, end - base};
}

bool AddressSpace::Unmap(uint64_t address) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const MemoryRegion* region = Find(address);
  if (!region) return false;
  uint64_t base = region->allocationBase;
  for (auto it = regions_.begin(); it != regions_.end();)
    it = it->second.allocationBase == base ? regions_.erase(it) : std::next(it);
  return true;
}

bool AddressSpace::Release(uint64_t address) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const MemoryRegion* region = Find(address);
  if (!region || region->allocationBase != address) return false;
  return Unmap(address);
}

const MemoryRegion* AddressSpace::Find(uint64_t address) const {
  auto it = regions_.upper_bound(address);
  if (it == regions_.begin()) return nullptr;
  --it;
  return address < it->second.End() ? &it->second : nullptr;
}

MemoryRegion* AddressSpace::Find(uint64_t address) {
  return const_cast<MemoryRegion*>(static_cast<const AddressSpace*>(this)->Find(address));
}

void AddressSpace::SplitAt(uint64_t address) {
  MemoryRegion* region = Find(address);
  if (!region || region->base == address) return;
  MemoryRegion upper = *region;
  uint64_t cut = address - region->base;
  upper.base = address;
  upper.size = region->size - cut;
  if (!region->bytes.empty()) {
    upper.bytes.assign(region->bytes.begin() + cut, region->bytes.end());
    region->bytes.resize(cut);
  }
  region->size = cut;
  regions_[address] = std::move(upper);
}

void AddressSpace::Write(uint64_t address, const void* bytes, size_t count) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  for (size_t done = 0; done < count;) {
    MemoryRegion* region = Find(address + done);
    if (!region || region->state != MEM_COMMIT) Unmodeled("a test writing memory that is not committed");
    uint64_t offset = address + done - region->base;
    size_t step = static_cast<size_t>(std::min<uint64_t>(count - done, region->size - offset));
    Materialise(*region);
    std::memcpy(region->bytes.data() + offset, in + done, step);
    done += step;
  }
}

void AddressSpace::WriteWord(uint64_t address, uint32_t value) {
  uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  Write(address, bytes, 4);
}

void AddressSpace::WriteQuad(uint64_t address, uint64_t value) {
  WriteWord(address, static_cast<uint32_t>(value));
  WriteWord(address + 4, static_cast<uint32_t>(value >> 32));
}

void AddressSpace::WriteHalf(uint64_t address, uint16_t value) {
  uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
  Write(address, bytes, 2);
}

void AddressSpace::WriteText(uint64_t address, const std::wstring& text) {
  std::vector<uint8_t> bytes;
  for (wchar_t unit : text) {
    bytes.push_back(uint8_t(unit));
    bytes.push_back(uint8_t(uint32_t(unit) >> 8));
  }
  Write(address, bytes);
}

std::vector<uint8_t> AddressSpace::Read(uint64_t address, size_t count) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<uint8_t> out(count);
  for (size_t done = 0; done < count;) {
    const MemoryRegion* region = Find(address + done);
    if (!region || region->state != MEM_COMMIT) Unmodeled("a test reading memory that is not committed");
    uint64_t offset = address + done - region->base;
    size_t step = static_cast<size_t>(std::min<uint64_t>(count - done, region->size - offset));
    CopyOut(*region, offset, out.data() + done, step);
    done += step;
  }
  return out;
}

uint32_t AddressSpace::ReadWord(uint64_t address) const {
  std::vector<uint8_t> b = Read(address, 4);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint64_t AddressSpace::ReadQuad(uint64_t address) const {
  return ReadWord(address) | uint64_t(ReadWord(address + 4)) << 32;
}

void AddressSpace::SetProtection(uint64_t address, uint64_t size, uint32_t protection) {
  uint32_t old = 0;
  if (!Protect(address, size, protection, &old)) Unmodeled("a test protecting memory that is not committed");
}

uint32_t AddressSpace::Protection(uint64_t address) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const MemoryRegion* region = Find(address);
  return region && region->state == MEM_COMMIT ? region->protection : 0;
}

bool AddressSpace::Mapped(uint64_t address) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return Find(address) != nullptr;
}

MemoryRegion AddressSpace::RegionAt(uint64_t address) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (const MemoryRegion* region = Find(address)) {
    MemoryRegion copy = *region;
    copy.bytes.clear();
    return copy;
  }
  MemoryRegion gap;
  gap.state = MEM_FREE;
  gap.protection = PAGE_NOACCESS;
  gap.base = PageDown(address);
  uint64_t end = end_;
  auto next = regions_.upper_bound(address);
  if (next != regions_.end()) end = next->second.base;
  gap.size = end > gap.base ? end - gap.base : 0;
  return gap;
}

size_t AddressSpace::CopyReadable(uint64_t address, void* out, size_t count) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  size_t done = 0;
  while (done < count) {
    uint64_t at = address + done;
    const MemoryRegion* region = at >= address && at < end_ ? Find(at) : nullptr;
    if (!region || region->state != MEM_COMMIT || !IsReadableProtection(region->protection)) break;
    uint64_t offset = at - region->base;
    size_t step = static_cast<size_t>(std::min<uint64_t>(count - done, region->size - offset));
    CopyOut(*region, offset, static_cast<uint8_t*>(out) + done, step);
    done += step;
  }
  return done;
}

size_t AddressSpace::CopyWritable(uint64_t address, const void* in, size_t count) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  size_t done = 0;
  while (done < count) {
    uint64_t at = address + done;
    MemoryRegion* region = at >= address && at < end_ ? Find(at) : nullptr;
    if (!region || region->state != MEM_COMMIT || !IsWritableProtection(region->protection)) break;
    uint64_t offset = at - region->base;
    size_t step = static_cast<size_t>(std::min<uint64_t>(count - done, region->size - offset));
    Materialise(*region);
    std::memcpy(region->bytes.data() + offset, static_cast<const uint8_t*>(in) + done, step);
    done += step;
  }
  return done;
}

bool AddressSpace::Protect(uint64_t address, uint64_t size, uint32_t protection, uint32_t* oldProtection) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  uint64_t first = PageDown(address);
  uint64_t end = PageUp(address + (size ? size : 1));
  if (end <= first) return false;
  const MemoryRegion* start = Find(first);
  if (!start) return false;
  uint64_t allocation = start->allocationBase;
  for (uint64_t page = first; page < end; page += kPageSize) {
    const MemoryRegion* region = page < end_ ? Find(page) : nullptr;
    if (!region || region->state != MEM_COMMIT || region->allocationBase != allocation) return false;
  }
  *oldProtection = start->protection;
  SplitAt(first);
  if (end < end_) SplitAt(end);
  for (auto it = regions_.find(first); it != regions_.end() && it->second.base < end; ++it)
    it->second.protection = protection;
  return true;
}

}  // namespace winsim
