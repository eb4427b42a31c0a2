/*
 * Checks how an image name leads to the name of the saved file, and how the command line leads to
 * the image name. Both tests run tables of names through the functions, with lengths set close to
 * the 255 byte limit on either side.
 */
#include "app/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(Names, ImageNameIsTheFirstArgumentOrTheDefault) {
  std::string program = "drivetab", empty, first = "a.img", second = "b.img";
  // long256 ends in ".new" and would need nothing added, yet is refused for its own length.
  std::string long256 = sized(256, "d/", ".new"), long300 = sized(300, "d/");
  std::string fits251 = sized(251, "d/"), full255 = sized(255, "d.new/"),
              own255 = sized(255, "d/", ".new");
  struct Case {
    std::vector<char*> arguments;
    std::string name;
    bool fits;
  };
  const Case cases[] = {
      {{program.data(), nullptr}, "karvo.7700", true},
      {{program.data(), empty.data(), nullptr}, "karvo.7700", true},
      {{program.data(), first.data(), second.data(), nullptr}, "a.img", true},
      {{program.data(), fits251.data(), nullptr}, fits251, true},
      {{program.data(), own255.data(), nullptr}, own255, true},
      {{program.data(), full255.data(), nullptr}, full255, false},
      // Cut to 255 bytes for the announcement, and refused.
      {{program.data(), long256.data(), nullptr}, long256.substr(0, 255), false},
      {{program.data(), long300.data(), nullptr}, long300.substr(0, 255), false},
  };
  for (const Case& c : cases) {
    // A const vector gives pointers that cannot be changed; the copy gives a plain char**, like
    // main's argv.
    std::vector<char*> arguments = c.arguments;
    // The closing null pointer is not counted, as in main.
    int argc = static_cast<int>(arguments.size()) - 1;
    EXPECT_EQ(c.name, imageNameFromArguments(argc, arguments.data()).view()) << c.name.size();
    EXPECT_EQ(c.fits, imageNameFits(argc, arguments.data())) << c.name.size();
  }
}

}  // namespace
