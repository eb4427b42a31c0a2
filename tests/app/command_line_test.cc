#include "app/command_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Parsed {
  bool ok;
  CommandLine line;
  UsageProblem problem;
  // What argv points into, alive as long as the line that points into it.
  std::shared_ptr<std::vector<std::string>> arguments;
};

Parsed parse(std::vector<std::string> given) {
  Parsed parsed;
  parsed.arguments = std::make_shared<std::vector<std::string>>(std::move(given));
  std::vector<std::string>& arguments = *parsed.arguments;
  arguments.insert(arguments.begin(), "drivetab");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  parsed.ok = parseCommandLine(static_cast<int>(arguments.size()), argv.data(), parsed.line,
                               parsed.problem);
  return parsed;
}

// The operands as given, and the --set values as they were taken.
std::vector<std::string> operands(const std::vector<std::string>& arguments, const Parsed& p) {
  std::vector<std::string> taken;
  for (int i = 0; i < p.line.imageCount; ++i) {
    taken.push_back(arguments[static_cast<std::size_t>(p.line.firstImage + i - 1)]);
  }
  return taken;
}

TEST(CommandLine, AnyOtherFirstArgumentIsTheDialoguesImage) {
  const std::vector<std::string> cases[] = {
      {},
      {"karvo.7700"},
      {"./--list"},
      {"--list2"},
      {"-"},
      {"--LIST"},
      {"--set=3:cyl=5"},
      {"--json", "--list", "x"},
      {"disk.img", "--list", "x"},
      {""},
  };
  for (const auto& arguments : cases) {
    Parsed p = parse(arguments);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(RunMode::dialogue, p.line.mode) << (arguments.empty() ? "" : arguments[0]);
  }
}

TEST(CommandLine, TakesTheOptionsAndTheirOperands) {
  struct Case {
    std::vector<std::string> arguments;
    RunMode mode;
    bool json;
    std::vector<std::string> images;
    const char* output;  // null: none given
    unsigned edits;
  };
  const Case cases[] = {
      {{"--list", "a"}, RunMode::list, false, {"a"}, nullptr, 0},
      {{"--list", "--json", "a", "b", "c"}, RunMode::list, true, {"a", "b", "c"}, nullptr, 0},
      {{"--check", "a", "-"}, RunMode::check, false, {"a", "-"}, nullptr, 0},
      {{"--check", "--json", "--json", "a"}, RunMode::check, true, {"a"}, nullptr, 0},
      // After the first operand, or after "--", everything is an operand.
      {{"--list", "a", "--json", "-x"}, RunMode::list, false, {"a", "--json", "-x"}, nullptr, 0},
      {{"--list", "--", "--json"}, RunMode::list, false, {"--json"}, nullptr, 0},
      {{"--set", "3:cyl=5", "disk.img"}, RunMode::set, false, {"disk.img"}, nullptr, 1},
      {{"--set", "3:cyl=5", "--set", "3:rwc=5", "-o", "out.img", "disk.img"},
       RunMode::set,
       false,
       {"disk.img"},
       "out.img",
       2},
      {{"--set", "3:name=x", "--output", "-x", "--", "-disk"},
       RunMode::set,
       false,
       {"-disk"},
       "-x",
       1},
      {{"--set", "3:name=x", "--set", "3:menu=x", "--set", "4:name=x", "d"},
       RunMode::set,
       false,
       {"d"},
       nullptr,
       3},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.arguments);
    ASSERT_TRUE(p.ok) << c.arguments[0] << " " << p.problem.subject << ": "
                      << p.problem.what.view();
    EXPECT_EQ(c.mode, p.line.mode);
    EXPECT_EQ(c.json, p.line.json);
    EXPECT_EQ(c.images, operands(c.arguments, p));
    EXPECT_EQ(c.output == nullptr, p.line.outputName == nullptr);
    if (c.output != nullptr && p.line.outputName != nullptr) {
      EXPECT_EQ(std::string(c.output), p.line.outputName);
    }
    EXPECT_EQ(c.edits, p.line.editCount);
  }
}

TEST(CommandLine, KeepsTheEditsInTheirOrder) {
  Parsed p = parse({"--set", "3:heads=%101", "--set", "0:name=a,b=c", "d"});
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(2u, p.line.editCount);
  EXPECT_EQ(3, p.line.edits[0].index);
  EXPECT_EQ(EditedField::heads, p.line.edits[0].field);
  EXPECT_EQ(5, p.line.edits[0].number);
  EXPECT_EQ(0, p.line.edits[1].index);
  EXPECT_EQ("a,b=c", std::string(p.line.edits[1].text, p.line.edits[1].length));
}

TEST(CommandLine, EveryUsageErrorNamesItsArgument) {
  struct Case {
    std::vector<std::string> arguments;
    std::string subject, what;
  };
  const Case cases[] = {
      {{"--list"}, "--list", "no image named"},
      {{"--check", "--json"}, "--check", "no image named"},
      {{"--list", "--"}, "--list", "no image named"},
      {{"--set"}, "--set", "no value after it"},
      {{"--set", "3:cyl=5"}, "--set", "no image named"},
      {{"--set", "3:cyl=5", "a", "b"}, "b", "one image too many: --set takes one"},
      {{"--list", "--frob", "a"}, "--frob", "not an option"},
      {{"--list", "-x", "a"}, "-x", "not an option"},
      {{"--list", "--help", "a"}, "--help", "an option only as the first argument"},
      {{"--set", "3:cyl=5", "-h", "a"}, "-h", "an option only as the first argument"},
      {{"--list", "--check", "a"}, "--check", "not with --list"},
      {{"--check", "--list", "a"}, "--list", "not with --check"},
      {{"--list", "--set", "3:cyl=5", "a"}, "--set", "not with --list"},
      {{"--check", "-o", "x", "a"}, "-o", "not with --check"},
      {{"--set", "3:cyl=5", "--list", "a"}, "--list", "not with --set"},
      {{"--set", "3:cyl=5", "--check", "a"}, "--check", "not with --set"},
      {{"--set", "3:cyl=5", "--json", "a"}, "--json", "not with --set"},
      {{"--set", "3:cyl=5", "-o"}, "-o", "no value after it"},
      {{"--set", "3:cyl=5", "--set"}, "--set", "no value after it"},
      {{"--set", "3:cyl=5", "-o", "-", "a"},
       "-o -",
       "standard output cannot take the image: name a file"},
      {{"--set", "3:cyl=5", "--output", "-", "a"},
       "--output -",
       "standard output cannot take the image: name a file"},
      {{"--set", "3:cyl=5", "--output", "", "a"}, "--output", "an empty name"},
      {{"--set", "3:cyl=5", "-o", "x", "--output", "y", "a"}, "--output", "given twice"},
      {{"--set", "3x:cyl=5", "a"},
       "--set 3x:cyl=5",
       "not N:FIELD=VALUE with N one digit from 0 to 7"},
      {{"--set", "8:cyl=5", "a"},
       "--set 8:cyl=5",
       "not N:FIELD=VALUE with N one digit from 0 to 7"},
      {{"--set", "3:cyl=", "a"}, "--set 3:cyl=", "the value is empty"},
      {{"--set", "3:cyl=5", "--set", "3:cyl=0x5", "a"},
       "--set 3:cyl=0x5",
       "cyl of entry 3 set a second time"},
      {{"--set", "3:name=x", "--set", "3:name=x", "a"},
       "--set 3:name=x",
       "name of entry 3 set a second time"},
      {{"--set", "3:heads=256", "a"}, "--set 3:heads=256", "heads takes 0 to 255"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.arguments);
    EXPECT_FALSE(p.ok) << c.subject;
    EXPECT_EQ(c.subject, std::string(p.problem.lead) + std::string(p.problem.subject));
    EXPECT_EQ(c.what, p.problem.what.view()) << c.subject;
  }
}

TEST(CommandLine, StandardInputIsOneImageOfALookAndNoneOfASave) {
  struct Case {
    std::vector<std::string> arguments;
    std::string subject, what;  // what is empty for a line that is taken
  };
  const std::string twice = "standard input named twice";
  const std::string set = "--set reads no standard input; a file called - is ./-";
  const Case cases[] = {
      {{"--list", "-"}, "", ""},
      {{"--check", "--json", "a", "-", "b"}, "", ""},
      {{"--list", "--", "-"}, "", ""},
      {{"--check", "./-", "-", "./-"}, "", ""},
      {{"--list", "-", "-"}, "-", twice},
      {{"--check", "-", "a", "--", "-"}, "-", twice},
      {{"--list", "--json", "--", "-", "-"}, "-", twice},
      {{"--set", "3:cyl=5", "-"}, "-", set},
      {{"--set", "3:cyl=5", "--", "-"}, "-", set},
      {{"--set", "3:cyl=5", "./-"}, "", ""},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.arguments);
    EXPECT_EQ(c.what.empty(), p.ok) << c.arguments.back();
    EXPECT_EQ(c.subject, p.problem.subject) << c.arguments.back();
    EXPECT_EQ(c.what, p.problem.what.view()) << c.arguments.back();
  }
}

TEST(CommandLine, StandardInputOnATerminalIsRefused) {
  struct Case {
    std::vector<std::string> arguments;
    bool reads;  // an operand is standard input
  };
  const Case cases[] = {
      {{"--list", "-"}, true},
      {{"--check", "a", "--", "-"}, true},
      {{"--check", "a", "./-"}, false},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.arguments);
    ASSERT_TRUE(p.ok);
    std::vector<char*> argv;
    for (std::string& argument : *p.arguments) argv.push_back(argument.data());
    UsageProblem problem;
    EXPECT_TRUE(checkStandardInput(p.line, argv.data(), false, problem));
    EXPECT_EQ(!c.reads, checkStandardInput(p.line, argv.data(), true, problem));
    if (c.reads) {
      EXPECT_EQ("-", problem.subject);
      EXPECT_EQ("standard input is a terminal: pipe or redirect an image", problem.what.view());
    }
  }
}

TEST(CommandLine, EveryFieldOfEveryEntryOnceFitsAndOneMoreIsARepeat) {
  std::vector<std::string> arguments = {"--set"};
  const char* fields[] = {"name=x", "menu=x", "cyl=1", "rwc=1", "wpc=1", "heads=1"};
  for (int entry = 0; entry < 8; ++entry) {
    for (const char* field : fields) {
      if (arguments.size() > 1) arguments.push_back("--set");
      arguments.push_back(std::to_string(entry) + ":" + field);
    }
  }
  arguments.push_back("d");
  Parsed p = parse(arguments);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(kMaxFieldEdits, p.line.editCount);
  arguments.insert(arguments.end() - 1, {"--set", "7:heads=2"});
  p = parse(arguments);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ("heads of entry 7 set a second time", p.problem.what.view());
}

}  // namespace
