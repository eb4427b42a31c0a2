#include "app/names.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kNewMarker = ".new";

}  // namespace

Text imageNameFromArguments(const char* operand) {
  Text name;
  if (operand != nullptr) assignText(name, operand);
  if (name.length == 0) assignText(name, kDefaultImageName);
  return name;
}

bool nameLengthFits(const char* name) {
  return strnlen(name, sizeof Text::bytes + 1) <= sizeof Text::bytes;
}

bool imageNameFits(const char* operand) {
  bool cut = operand != nullptr && !nameLengthFits(operand);
  return !cut && outputNameFits(imageNameFromArguments(operand));
}

bool replacesItself(const Text& name) {
  std::string_view last = name.view();
  // remove_prefix rather than substr, whose range check would link the C++
  // runtime's exception machinery into the program, with an allocation of
  // its own before main.
  std::size_t slash = last.rfind('/');
  if (slash != std::string_view::npos) last.remove_prefix(slash + 1);
  return last.find(kNewMarker) != std::string_view::npos;
}

bool outputNameFits(const Text& name) {
  return replacesItself(name) || name.length + kNewMarker.size() <= sizeof name.bytes;
}

Text outputNameFor(const Text& name) {
  Text output = name;
  if (!replacesItself(name)) appendText(output, kNewMarker);
  return output;
}
