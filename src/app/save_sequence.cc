#include "app/save_sequence.h"

#include "app/startup.h"
#include "console/failure.h"
#include "console/output.h"
#include "drives/menu.h"
#include "image/save.h"

namespace {

constexpr std::string_view kNewMarker = ".new";

}  // namespace

bool replacesItself(const Text& name) {
  std::string_view view = name.view();
  std::size_t slash = view.rfind('/');
  std::string_view last = slash == std::string_view::npos ? view : view.substr(slash + 1);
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
  saveImage(imageName, imagePermissions);
  endLine();
  checkIo();
  endProcess(0);
}
