#include "app/startup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "app/save_sequence.h"
#include "console/failure.h"
#include "console/output.h"
#include "image/file_io.h"
#include "image/image.h"
#include "image/reader.h"

Text imageName;
unsigned imagePermissions = 0;

Text imageNameFromArguments(int argc, char** argv) {
  Text name;
  if (argc > 1 && argv[1] != nullptr) assignText(name, argv[1]);
  if (name.length == 0) assignText(name, kDefaultImageName);
  return name;
}

bool imageNameFits(int argc, char** argv) {
  bool cut = argc > 1 && argv[1] != nullptr && strnlen(argv[1], 256) > 255;
  return !cut && outputNameFits(imageNameFromArguments(argc, argv));
}

namespace {

void showText(const char* lead, const char* field, unsigned capacity) {
  writeText(lead);
  checkIo();
  writeFixedText(field, capacity);
  checkIo();
  writeChar('"');
  checkIo();
  endLine();
  checkIo();
}

}  // namespace

void runStartup(int argc, char** argv) {
  imageName = imageNameFromArguments(argc, argv);
  writeText("Reading ");
  checkIo();
  writeText(imageName.view());
  checkIo();
  // A name cut short could name another file, and one that cannot take
  // ".new" whole would be saved under a name nobody asked for.
  if (!imageNameFits(argc, argv)) recordSystemFailure(ENAMETOOLONG);
  checkIo();

  char path[256];
  std::memcpy(path, imageName.bytes, imageName.length);
  path[imageName.length] = '\0';
  struct stat status;
  int fd = openExistingFile(path, status);
  checkIo();
  imagePermissions = status.st_mode & 0777;

  loadImage(fd);
  endLine();
  checkIo();
  showText("Karvo Date: \"", imageFile.DateText, kDateCapacity);
  showText("Karvo Version: \"", imageFile.VersionText, kVersionCapacity);
  writeText("-------------------------------------------------------------------------------");
  checkIo();
  endLine();
  checkIo();
  closeFile(fd);
}
