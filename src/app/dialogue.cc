#include "app/dialogue.h"

#include <sys/stat.h>

#include <cerrno>

#include "app/image_texts.h"
#include "app/names.h"
#include "app/save_refusal.h"
#include "console/failure.h"
#include "console/output.h"
#include "drives/menu.h"
#include "drives/tables.h"
#include "image/file_io.h"
#include "image/image.h"
#include "image/reader.h"
#include "image/save.h"

ImageSource runStartup(const char* operand) {
  ImageSource source;
  source.name = imageNameFromArguments(operand);
  writeText("Reading ");
  checkIo();
  writeText(source.name.view());
  checkIo();
  // A name cut short could name another file, and one that cannot take
  // ".new" whole would be saved under a name nobody asked for.
  if (!imageNameFits(operand)) recordSystemFailure(ENAMETOOLONG);
  checkIo();

  char path[256];
  textToPath(source.name, path);
  int fd = openExistingFile(path, source.file);
  checkIo();
  source.permissions = source.file.st_mode & 0777;

  loadImage(fd, LoadMessages::shown);
  endLine();
  checkIo();
  showImageTexts();
  closeFile(fd);
  return source;
}

namespace {

// Whether the save to outputName replaces the file that the image was loaded
// from: by the name's rule, or because the name leads to that file (a
// symbolic link, a second hard link). The name is looked at only where the
// load stopped early, the one case in which the answer changes the save, so
// that a save asks the system for nothing more.
bool replacesLoadedFile(const ImageSource& source, const Text& outputName) {
  if (replacesItself(source.name)) return true;
  if (!stoppedEarly(imageFile.findings)) return false;
  char path[sizeof Text::bytes + 1];
  textToPath(outputName, path);
  bool leads = leadsToFile(path, source.file);
  checkIo();
  return leads;
}

}  // namespace

void runEditAndSave(const ImageSource& source) {
  editMenu();
  Text outputName = outputNameFor(source.name);
  // An edit that no record carries, or a save that would replace the only
  // copy of what the load could not read, is refused before anything is
  // written, with a line that says why.
  if (SaveRefusal refusal = saveRefusal(replacesLoadedFile(source, outputName));
      refusal != SaveRefusal::none) {
    writeText("Not saved: ");
    checkIo();
    writeText(describeSaveRefusal(refusal).view());
    checkIo();
    endLine();
    checkIo();
    fatalError(kSaveRefused);
  }
  writeText("Saving to ");
  checkIo();
  writeText(outputName.view());
  checkIo();
  saveImage(outputName, source.permissions, kEditableBytes);
  endLine();
  checkIo();
  endProcess(0);
}
