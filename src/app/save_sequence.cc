#include "app/save_sequence.h"

#include "app/names.h"
#include "app/save_refusal.h"
#include "console/failure.h"
#include "console/output.h"
#include "drives/menu.h"
#include "drives/tables.h"
#include "image/save.h"

void runEditAndSave(const ImageSource& source) {
  editMenu();
  // An edit that no record carries, or a save that would replace the only
  // copy of what the load could not read, is refused before anything is
  // written, with a line that says why.
  if (SaveRefusal refusal = saveRefusal(replacesItself(source.name));
      refusal != SaveRefusal::none) {
    writeText("Not saved: ");
    checkIo();
    writeText(describeSaveRefusal(refusal).view());
    checkIo();
    endLine();
    checkIo();
    fatalError(kSaveRefused);
  }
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
