// drivetab-sample-image: writes sample firmware images, and plain S-record files of the same
// data, for tests and manual trials. Every byte follows from the options alone, so the same
// command line always gives the same file. Standalone: standard library and POSIX only.

#include <cstdint>
#include <string>
#include <vector>

#include "sample_build.h"
#include "sample_options.h"
#include "sample_output.h"

int main(int argc, char** argv) {
  Options options = parseOptions(argc, argv);
  std::vector<std::uint32_t> lengths = recordLengths(options);
  checkOptions(options, lengths.size());
  writeOutput(options.output, buildFile(options, lengths), options.force);
  return 0;
}
