#include "sample_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "sample_layout.h"

namespace {

constexpr char kProgramName[] = "drivetab-sample-image";

// Whether the file under name may be overwritten: it does not exist, or it is a
// sample this program made. Anything else may be someone's only real image.
bool mayOverwrite(const std::string& name) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return errno == ENOENT;
  char start[64] = {};
  std::size_t n = std::fread(start, 1, sizeof start, file);
  std::fclose(file);
  std::string_view head(start, n);
  return n == 0 || head.substr(0, kHeaderSignature.size()) == kHeaderSignature ||
         head.substr(0, kPlainSignatureLine.size()) == kPlainSignatureLine;
}

}  // namespace

void writeOutput(const std::string& name, const std::string& bytes, bool force) {
  bool toStdout = name == "-";
  if (!toStdout && !force && !mayOverwrite(name)) {
    std::fprintf(stderr, "%s: %s exists and is not a sample image; give --force to replace it\n",
                 kProgramName, name.c_str());
    std::exit(1);
  }
  std::FILE* file = toStdout ? stdout : std::fopen(name.c_str(), "wb");
  bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (file != nullptr) ok = (toStdout ? std::fflush(file) : std::fclose(file)) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgramName, name.c_str(),
                 std::strerror(errno));
    std::exit(1);
  }
}
