#include "app/names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Text textOf(const std::string& bytes) {
  Text text;
  assignText(text, bytes);
  return text;
}

// A name of size bytes: directory, then letters, then tail.
std::string sized(std::size_t size, const std::string& directory, const std::string& tail = "") {
  // The directory and tail together must not be longer than size, or the unsigned subtraction
  // wraps. For example sized(252, "d/", ".new") has 252 - 2 - 4 = 246 letters.
  return directory + std::string(size - directory.size() - tail.size(), 'a') + tail;
}

TEST(Names, OutputNameAndWhetherItFits) {
  struct Case {
    std::string name, output;  // output "" : refused, the name cannot take ".new" whole
  };
  // An ending that begins with a small-letter ".new" in the last path part keeps the name as it
  // is; one in a directory does not count. At 251 bytes the added four give 255, which fits, while
  // 252 would give 256 and is refused unless the name already has the ending.
  const Case cases[] = {
      {"karvo.7700", "karvo.7700.new"},
      {"disk.new", "disk.new"},
      {"disk.NEW", "disk.NEW.new"},
      {"disk.newer", "disk.newer"},
      {"old.new/disk", "old.new/disk.new"},
      {"a.new/b.new", "a.new/b.new"},
      {"/abs.new/dir/", "/abs.new/dir/.new"},
      {".new", ".new"},
      {"x.ne", "x.ne.new"},
      {"new", "new.new"},
      {sized(251, "d/"), sized(251, "d/") + ".new"},
      {sized(251, "d.new/"), sized(251, "d.new/") + ".new"},
      {sized(252, "d/"), ""},
      {sized(252, "d.new/"), ""},
      {sized(252, "d/", ".new"), sized(252, "d/", ".new")},
      {sized(255, "d/"), ""},
      {sized(255, "d/", ".new"), sized(255, "d/", ".new")},
      {sized(255, "d/", ".newer"), sized(255, "d/", ".newer")},
  };
  for (const Case& c : cases) {
    Text name = textOf(c.name);
    bool fits = !c.output.empty();
    EXPECT_EQ(fits, outputNameFits(name)) << c.name;
    // A refused case has an empty output, which differs from its name, so false is expected there
    // too.
    EXPECT_EQ(c.name == c.output, replacesItself(name)) << c.name;
    if (fits) {
      EXPECT_EQ(c.output, outputNameFor(name).view()) << c.name;
    }
  }
}

// The dialogue's image is the command line's first operand, which need not
// be its first argument now that options may come anywhere: the name rules
// take the operand itself (null when there is none).
TEST(Names, ImageNameIsTheFirstOperandOrTheDefault) {
  std::string empty, first = "a.img";
  std::string long256 = sized(256, "d/", ".new"), long300 = sized(300, "d/");
  std::string fits251 = sized(251, "d/"), full255 = sized(255, "d.new/"),
              own255 = sized(255, "d/", ".new");
  struct Case {
    const char* operand;
    std::string name;
    bool fits;
  };
  const Case cases[] = {
      {nullptr, "karvo.7700", true},
      {empty.c_str(), "karvo.7700", true},
      {first.c_str(), "a.img", true},
      {fits251.c_str(), fits251, true},
      {own255.c_str(), own255, true},
      {full255.c_str(), full255, false},
      // Cut to 255 bytes for the announcement, and refused.
      {long256.c_str(), long256.substr(0, 255), false},
      {long300.c_str(), long300.substr(0, 255), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.name, imageNameFromArguments(c.operand).view()) << c.name.size();
    EXPECT_EQ(c.fits, imageNameFits(c.operand)) << c.name.size();
  }
}

}  // namespace
