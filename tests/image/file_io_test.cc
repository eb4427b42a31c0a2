#include "image/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/program_state.h"
#include "console/failure.h"

namespace {

// A scratch directory with the file "disk" and the names that the cases
// below make beside it.
struct Scratch {
  std::string directory;
  std::string at(const char* name) const { return directory + "/" + name; }
};

Scratch makeScratch() {
  char pattern[] = "/tmp/drivetab-file-io-XXXXXX";
  EXPECT_NE(nullptr, mkdtemp(pattern));
  Scratch scratch{pattern};
  EXPECT_EQ(0, system(("cd " + scratch.directory +
                       " && echo disk > disk && echo other > other && ln disk second &&"
                       " ln -s disk to-disk && ln -s to-disk to-link && ln -s gone dangling &&"
                       " ln -s loop loop")
                          .c_str()));
  return scratch;
}

TEST(LeadsToFile, FollowsEveryLinkToTheFileAndRecordsOnlyAFailedLook) {
  Scratch scratch = makeScratch();
  struct stat disk;
  ASSERT_EQ(0, stat(scratch.at("disk").c_str(), &disk));
  struct Case {
    const char* name;
    bool leads;
    std::uint16_t failure;
  } cases[] = {
      {"disk", true, 0},          // the file itself
      {"second", true, 0},        // a second hard link of it
      {"to-disk", true, 0},       // a symbolic link to it
      {"to-link", true, 0},       // a link to a link to it
      {"other", false, 0},        // another file
      {"missing", false, 0},      // nothing there
      {"dangling", false, 0},     // a link that leads nowhere
      {"disk/below", false, 20},  // ENOTDIR: a look the system refuses
      {"loop", false, 40},        // ELOOP
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetProgramState();
    EXPECT_EQ(c.leads, leadsToFile(scratch.at(c.name).c_str(), disk));
    EXPECT_EQ(c.failure, pendingFailure);
  }
  // While a failure is pending, nothing is looked at.
  resetProgramState();
  pendingFailure = 7;
  EXPECT_FALSE(leadsToFile(scratch.at("disk").c_str(), disk));
  EXPECT_EQ(7, pendingFailure);
  resetProgramState();
  EXPECT_EQ(0, system(("rm -r " + scratch.directory).c_str()));
}

}  // namespace
