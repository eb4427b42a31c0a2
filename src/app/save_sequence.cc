#include "app/save_sequence.h"

#include "app/startup.h"
#include "console/failure.h"
#include "console/output.h"
#include "drives/menu.h"
#include "drives/tables.h"
#include "image/save.h"

namespace {

constexpr std::string_view kNewMarker = ".new";

}  // namespace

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

void runEditAndSave() {
  editMenu();
  imageName = outputNameFor(imageName);
  writeText("Saving to ");
  checkIo();
  writeText(imageName.view());
  checkIo();
  saveImage(imageName, imagePermissions, kEditableBytes);
  endLine();
  checkIo();
  endProcess(0);
}
