// The location and call chain of a failure report: the program's own active
// calls, relative to the program's load address. Each value is the call's
// return address minus one, an address inside the call instruction itself, so
// that `addr2line -e drivetab 0x...` names the line of the call (the return
// address may already belong to the next line, or lie past the function's end
// after a call that never returns).
#pragma once

#include <cstdint>
#include <type_traits>

// The most calls a chain keeps, and so the most that a report lists.
constexpr unsigned kMaxCallChain = 257;

struct CallChain {
  std::uint32_t location = 0;  // the place that found the failure
  unsigned count = 0;          // active calls above it, innermost first
  std::uint32_t returns[kMaxCallChain] = {};
};
static_assert(std::is_trivially_destructible_v<CallChain>);

// Fills chain from the current stack. location is the return address of the
// call that found the failure (the call of checkIo or fatalError); the chain is
// every frame above it that lies in the program itself, up to main.
void captureCallChain(const void* location, CallChain& chain);
