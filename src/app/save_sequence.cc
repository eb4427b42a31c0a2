#include "app/save_sequence.h"

#include "app/names.h"
#include "console/failure.h"
#include "console/output.h"
#include "drives/menu.h"
#include "drives/tables.h"
#include "image/save.h"

void runEditAndSave(const ImageSource& source) {
  editMenu();
  Text outputName = outputNameFor(source.name);
  writeText("Saving to ");
  checkIo();
  writeText(outputName.view());
  checkIo();
  saveImage(outputName, source.permissions, kEditableBytes);
  endLine();
  checkIo();
  endProcess(0);
}
