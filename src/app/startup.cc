#include "app/startup.h"

#include <cstring>

#include "console/failure.h"
#include "console/output.h"
#include "image/file_io.h"
#include "image/image.h"
#include "image/reader.h"

Text imageName;

Text imageNameFromArguments(int argc, char** argv) {
  Text name;
  if (argc > 1 && argv[1] != nullptr) assignText(name, argv[1]);
  if (name.length == 0) assignText(name, kDefaultImageName);
  return name;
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

  char path[256];
  std::memcpy(path, imageName.bytes, imageName.length);
  path[imageName.length] = '\0';
  int fd = openExistingFile(path);
  checkIo();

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
