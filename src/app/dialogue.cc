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
#include "image/reader.h"
#include "image/save.h"

ImageSource runStartup(int argc, char** argv) {
  ImageSource source;
  source.name = imageNameFromArguments(argc, argv);
  writeText("Reading ");
  checkIo();
  writeText(source.name.view());
  checkIo();
  // A name cut short could name another file, and one that cannot take
  // ".new" whole would be saved under a name nobody asked for.
  if (!imageNameFits(argc, argv)) recordSystemFailure(ENAMETOOLONG);
  checkIo();

  char path[256];
  textToPath(source.name, path);
  struct stat status;
  int fd = openExistingFile(path, status);
  checkIo();
  source.permissions = status.st_mode & 0777;

  loadImage(fd, LoadMessages::shown);
  endLine();
  checkIo();
  showImageTexts();
  closeFile(fd);
  return source;
}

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
