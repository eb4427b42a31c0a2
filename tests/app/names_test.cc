#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/save_sequence.h"
#include "app/startup.h"

namespace {

Text textOf(const std::string& bytes) {
  Text text;
  assignText(text, bytes);
  return text;
}

TEST(Names, OutputNameAppendsNewUnlessTheNameHoldsIt) {
  struct Case {
    std::string name, output;
  };
  const std::string a251(251, 'a'), a252(252, 'a'), a253(253, 'a'), a254(254, 'a'), a255(255, 'a');
  const Case cases[] = {
      {"karvo.7700", "karvo.7700.new"},
      {"disk.new", "disk.new"},
      {"disk.NEW", "disk.NEW.new"},
      {"disk.newer", "disk.newer"},
      {"old.new/disk", "old.new/disk"},
      {".new", ".new"},
      {"x.ne", "x.ne.new"},
      {"new", "new.new"},
      {a251, a251 + ".new"},
      {a252, a252 + ".ne"},
      {a253, a253 + ".n"},
      {a254, a254 + "."},
      {a255, a255},
      {std::string(251, 'b') + ".new", std::string(251, 'b') + ".new"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.output, outputNameFor(textOf(c.name)).view()) << c.name;
  }
}

TEST(Names, ImageNameIsTheFirstArgumentOrTheDefault) {
  std::string program = "drivetab", empty, longName(300, 'n'), first = "a.img", second = "b.img";
  struct Case {
    std::vector<char*> arguments;
    std::string name;
  };
  const Case cases[] = {
      {{program.data(), nullptr}, "karvo.7700"},
      {{program.data(), empty.data(), nullptr}, "karvo.7700"},
      {{program.data(), longName.data(), nullptr}, std::string(255, 'n')},
      {{program.data(), first.data(), second.data(), nullptr}, "a.img"},
  };
  for (const Case& c : cases) {
    std::vector<char*> arguments = c.arguments;
    int argc = static_cast<int>(arguments.size()) - 1;
    EXPECT_EQ(c.name, imageNameFromArguments(argc, arguments.data()).view()) << argc;
  }
}

}  // namespace
