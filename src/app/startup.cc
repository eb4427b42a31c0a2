#include "app/startup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "app/image_texts.h"
#include "app/names.h"
#include "console/failure.h"
#include "console/output.h"
#include "image/file_io.h"
#include "image/reader.h"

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
  std::memcpy(path, source.name.bytes, source.name.length);
  path[source.name.length] = '\0';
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
