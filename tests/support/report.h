// For unit tests: a failure report taken apart, so that a test checks its
// exact form, code and call lines without knowing the build's addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FailureReport {
  bool wellFormed = false;  // the report's lines exactly, and nothing after them
  std::string before;       // the output ahead of "Runtime error "
  unsigned code = 0;
  std::uint32_t location = 0;
  std::vector<std::uint32_t> chain;  // the call lines after the repeated location
};

namespace report_detail {

inline bool take(std::string_view& rest, std::string_view expected) {
  if (rest.substr(0, expected.size()) != expected) return false;
  rest.remove_prefix(expected.size());
  return true;
}

// Exactly eight upper-case hex digits.
inline bool takeHex8(std::string_view& rest, std::uint32_t& value) {
  if (rest.size() < 8) return false;
  value = 0;
  for (char c : rest.substr(0, 8)) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    value = value << 4 | digit;
  }
  rest.remove_prefix(8);
  return true;
}

}  // namespace report_detail

inline FailureReport parseReport(std::string_view output) {
  using report_detail::take;
  using report_detail::takeHex8;
  FailureReport report;
  std::size_t start = output.find("Runtime error ");
  if (start == std::string_view::npos) return report;
  report.before = std::string(output.substr(0, start));
  std::string_view rest = output.substr(start + 14);

  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0 || digits > 5 || rest[0] == '0') return report;
  for (std::size_t i = 0; i < digits; ++i) report.code = report.code * 10 + (rest[i] - '0');
  rest.remove_prefix(digits);

  std::uint32_t again = 0;
  if (!take(rest, " at $") || !takeHex8(rest, report.location) || !take(rest, "\n  $") ||
      !takeHex8(rest, again) || again != report.location || !take(rest, "\n")) {
    return report;
  }
  while (take(rest, "  $")) {
    std::uint32_t value = 0;
    if (!takeHex8(rest, value) || !take(rest, "\n")) return report;
    report.chain.push_back(value);
  }
  report.wellFormed = rest == "\n";
  return report;
}
