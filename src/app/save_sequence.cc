#include "app/save_sequence.h"

#include "app/startup.h"
#include "console/failure.h"
#include "console/output.h"
#include "drives/menu.h"
#include "image/save.h"

Text outputNameFor(const Text& name) {
  Text output = name;
  if (name.view().find(".new") != std::string_view::npos) return output;
  appendText(output, ".new");
  return output;
}

void runEditAndSave() {
  editMenu();
  imageName = outputNameFor(imageName);
  writeText("Saving to ");
  checkIo();
  writeText(imageName.view());
  checkIo();
  saveImage(imageName);
  endLine();
  checkIo();
  endProcess(0);
}
