// Apart from the other checks: the sample generator's records share names
// with the program's own.
#include "largest_image.h"

#include "tools/sample_build.h"
#include "tools/sample_options.h"

const std::string& largestImage() {
  static const std::string image = [] {
    char program[] = "drivetab-sample-image";
    char dataBytes[] = "--data-bytes", data[] = "65536";
    char recordSize[] = "--record-size", record[] = "252";
    char trailerBytes[] = "--trailer-bytes", trailer[] = "300";
    char output[] = "largest.img";
    char* argv[] = {program, dataBytes, data, recordSize, record, trailerBytes, trailer, output};
    Options options = parseOptions(8, argv);
    return buildFile(options, recordLengths(options));
  }();
  return image;
}
