#include "console/backtrace.h"

#include <link.h>
#include <unwind.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace {

// The main program's load address and the range of its executable segments.
struct ProgramRange {
  std::uintptr_t base = 0;
  std::uintptr_t low = UINTPTR_MAX;
  std::uintptr_t high = 0;
  bool known = false;
};
static_assert(std::is_trivially_destructible_v<ProgramRange>);

int findMainProgram(dl_phdr_info* info, std::size_t, void* data) {
  auto* range = static_cast<ProgramRange*>(data);
  // The first object reported is the main program.
  range->base = info->dlpi_addr;
  for (unsigned i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
    std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (start < range->low) range->low = start;
    if (start + ph.p_memsz > range->high) range->high = start + ph.p_memsz;
  }
  range->known = true;
  return 1;
}

constexpr unsigned kMaxFrames = 300;

struct Frames {
  unsigned count = 0;
  std::uintptr_t ip[kMaxFrames] = {};
};
static_assert(std::is_trivially_destructible_v<Frames>);

_Unwind_Reason_Code collectFrame(_Unwind_Context* context, void* data) {
  auto* frames = static_cast<Frames*>(data);
  if (frames->count >= kMaxFrames) return _URC_END_OF_STACK;
  frames->ip[frames->count++] = _Unwind_GetIP(context);
  return _URC_NO_REASON;
}

// A return address without the mode bit of 32-bit ARM: there the lowest bit
// only says that the caller runs Thumb instructions. __builtin_return_address
// keeps it and _Unwind_GetIP clears it; both must be the same address here.
std::uintptr_t codeAddress(const void* returnAddress) {
  auto address = reinterpret_cast<std::uintptr_t>(returnAddress);
#if defined(__arm__)
  address &= ~std::uintptr_t{1};
#endif
  return address;
}

}  // namespace

void captureCallChain(const void* location, CallChain& chain) {
  static ProgramRange range;
  if (!range.known) dl_iterate_phdr(findMainProgram, &range);

  static Frames frames;
  frames.count = 0;
  _Unwind_Backtrace(collectFrame, &frames);

  std::uintptr_t where = codeAddress(location);
  chain.location = static_cast<std::uint32_t>(where - 1 - range.base);
  chain.count = 0;

  unsigned first = 0;
  while (first < frames.count && frames.ip[first] != where) ++first;
  for (unsigned i = first + 1; i < frames.count && chain.count < kMaxCallChain; ++i) {
    std::uintptr_t ip = frames.ip[i];
    // Frames of the C library (and whatever called main) end the chain.
    if (ip < range.low || ip >= range.high) break;
    chain.returns[chain.count++] = static_cast<std::uint32_t>(ip - 1 - range.base);
  }
}
