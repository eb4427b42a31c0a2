// The command line is taken apart as command-line tools take theirs: options
// and operands in any order, every form of an option, unknown options
// refused, and the dialogue only where no option comes before "--". Cases
// that once made a first argument such as "--set=3:cyl=5" or "--json" the
// dialogue's image are usage errors or runs of the options now.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// One parse with all that its results point into. The tests build it with parse() and then compare
// its members with a table row. operands is filled by a walk of its own over argv, so it checks
// that walk apart from the count and first image that the parse puts into line.
struct Parsed {
  bool ok;
  CommandLine line;
  UsageProblem problem;
  std::vector<std::string> operands;  // as nextOperand walks them
  // What argv points into, alive as long as the line that points into it.
  std::shared_ptr<std::vector<std::string>> arguments;
};

// Takes the arguments without the program's name, which it puts in front itself. The pointer array
// handed to the parser is local and gone on return; the strings stay alive through
// parsed.arguments, so pointers into them can still be read from the result. The shared pointer
// keeps the strings at their addresses when a Parsed is moved or copied, which matters for short
// strings, whose characters may lie inside the string object.
Parsed parse(std::vector<std::string> given) {
  Parsed parsed;
  parsed.arguments = std::make_shared<std::vector<std::string>>(std::move(given));
  std::vector<std::string>& arguments = *parsed.arguments;
  // Must come before any data() is taken: the insertion shifts or reallocates the strings, and
  // pointers taken earlier would no longer hold.
  arguments.insert(arguments.begin(), "drivetab");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  // As for main, argv[argc] is a null pointer; argc, taken from arguments, does not count it.
  argv.push_back(nullptr);
  int argc = static_cast<int>(arguments.size());
  parsed.ok = parseCommandLine(argc, argv.data(), parsed.line, parsed.problem);
  // getopt_long never reorders argv.
  for (std::size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(arguments[i].data(), argv[i]);
  // The walk runs after a refused line too, so operands says nothing about whether the parse
  // succeeded.
  OperandWalk walk = walkOperands(argc, argv.data());
  for (const char* operand = nextOperand(walk); operand != nullptr; operand = nextOperand(walk)) {
    parsed.operands.push_back(operand);
  }
  return parsed;
}

// Gives the text that failure messages show for a row. The space is left out as long as the text
// is empty, so a leading empty argument leaves no trace: {"", "a"} reads "a".
std::string joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
  return text;
}

// Without an option before "--", the dialogue, on the first operand.
TEST(CommandLine, WithoutAnOptionTheDialogueTakesTheFirstOperand) {
  struct Case {
    std::vector<std::string> arguments;
    const char* image;  // null: none, the default
  };
  // An empty string and "-" are operands like any other, so {""} gives the image "" and not a null
  // pointer. With {"--", "--"} the first one ends the options and the second is the image. In the
  // last row --list comes after "--", so it selects no mode.
  const Case cases[] = {
      {{}, nullptr},
      {{"karvo.7700"}, "karvo.7700"},
      {{"./--list"}, "./--list"},
      {{"-"}, "-"},
      {{""}, ""},
      {{"a.img", "extra"}, "a.img"},
      {{"--"}, nullptr},
      {{"--", "-x.img"}, "-x.img"},
      {{"--", "--"}, "--"},
      {{"a.img", "--", "--list"}, "a.img"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.arguments);
    ASSERT_TRUE(p.ok) << joined(c.arguments);
    EXPECT_EQ(RunMode::dialogue, p.line.mode) << joined(c.arguments);
    // Null needs a branch of its own, since no std::string may be built from a null pointer.
    if (c.image == nullptr) {
      EXPECT_EQ(nullptr, p.line.firstImage) << joined(c.arguments);
    } else {
      // Ends the test on null, because the next comparison reads the characters behind the
      // pointer.
      ASSERT_NE(nullptr, p.line.firstImage) << joined(c.arguments);
      // One side is a std::string so that the characters are compared; two plain char pointers
      // would be compared by address.
      EXPECT_EQ(std::string(c.image), p.line.firstImage);
    }
  }
}

TEST(CommandLine, TakesEveryFormOfEachOptionAnywhere) {
  struct Case {
    std::vector<std::string> arguments;
    RunMode mode;
    // The operands expected, in command-line order. Every row needs at least one, as the loop
    // reads images[0].
    std::vector<std::string> images;
    const char* output;  // null: none given
    unsigned edits;
    // The defaults let a row stop after edits; a row that wants only dryRun must still spell out
    // the two before it.
    bool json = false, inPlace = false, dryRun = false;
  };
  // Joined letters are read left to right until one takes a value. In "-nox" n stands alone and o
  // takes the rest, "x"; in "-no", "x" nothing is left after o, so it takes the next argument. In
  // "-n", "-o", "-x", "--", "-d" the -o takes "-x" as its value, "--" then ends the options, and
  // "-d" is the image. A repeated --json is accepted.
  const Case cases[] = {
      {{"--list", "a"}, RunMode::list, {"a"}, nullptr, 0, false, false, false},
      {{"a", "--list"}, RunMode::list, {"a"}, nullptr, 0, false, false, false},
      {{"--li", "a"}, RunMode::list, {"a"}, nullptr, 0, false, false, false},
      {{"--l", "a"}, RunMode::list, {"a"}, nullptr, 0, false, false, false},
      {{"--list", "a", "--json", "b", "c"}, RunMode::list, {"a", "b", "c"}, nullptr, 0, true},
      {{"--json", "--list", "a"}, RunMode::list, {"a"}, nullptr, 0, true},
      {{"--check", "a", "-"}, RunMode::check, {"a", "-"}, nullptr, 0},
      {{"--ch", "--j", "--json", "a"}, RunMode::check, {"a"}, nullptr, 0, true},
      // "--" ends the options: what follows is an operand, whatever it looks like.
      {{"--list", "--", "--json", "-x"}, RunMode::list, {"--json", "-x"}, nullptr, 0},
      {{"--list", "a", "--", "--"}, RunMode::list, {"a", "--"}, nullptr, 0},
      {{"--set", "3:cyl=5", "disk.img"}, RunMode::set, {"disk.img"}, nullptr, 1},
      {{"--set=3:cyl=5", "disk.img"}, RunMode::set, {"disk.img"}, nullptr, 1},
      {{"disk.img", "--se=3:cyl=5"}, RunMode::set, {"disk.img"}, nullptr, 1},
      {{"--s", "3:cyl=5", "d"}, RunMode::set, {"d"}, nullptr, 1},
      {{"--set", "3:cyl=5", "-o", "out", "d"}, RunMode::set, {"d"}, "out", 1},
      {{"--set", "3:cyl=5", "-oout", "d"}, RunMode::set, {"d"}, "out", 1},
      {{"--set", "3:cyl=5", "--output=out", "d"}, RunMode::set, {"d"}, "out", 1},
      {{"--set", "3:cyl=5", "--output", "out", "d"}, RunMode::set, {"d"}, "out", 1},
      {{"d", "--out", "out", "--set", "3:cyl=5"}, RunMode::set, {"d"}, "out", 1},
      {{"--set", "3:cyl=5", "-n", "-o", "-x", "--", "-d"},
       RunMode::set,
       {"-d"},
       "-x",
       1,
       false,
       false,
       true},
      {{"--set", "3:cyl=5", "-ni", "a", "b"},
       RunMode::set,
       {"a", "b"},
       nullptr,
       1,
       false,
       true,
       true},
      {{"--set", "3:cyl=5", "-no", "x", "a"}, RunMode::set, {"a"}, "x", 1, false, false, true},
      {{"--set", "3:cyl=5", "-nox", "a"}, RunMode::set, {"a"}, "x", 1, false, false, true},
      {{"a", "--in-place", "--set", "3:cyl=5", "b"},
       RunMode::set,
       {"a", "b"},
       nullptr,
       1,
       false,
       true},
      {{"--set", "3:cyl=5", "--dry-run", "--json", "a"},
       RunMode::set,
       {"a"},
       nullptr,
       1,
       true,
       false,
       true},
      {{"--set", "3:cyl=5", "--d", "--i", "a"}, RunMode::set, {"a"}, nullptr, 1, false, true, true},
      {{"--set", "3:name=x", "--set", "3:menu=x", "--set", "4:name=x", "d"},
       RunMode::set,
       {"d"},
       nullptr,
       3},
      // The value of an option is never an operand, even where it looks like one.
      {{"--set", "3:name=x", "-o", "--", "d"}, RunMode::set, {"d"}, "--", 1},
      {{"--set", "3:name=x", "--output", "-i", "d"}, RunMode::set, {"d"}, "-i", 1},
      {{"--set", "3:name=--", "d", "e"}, RunMode::set, {"d", "e"}, nullptr, 1},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.arguments);
    std::string given = joined(c.arguments);
    // A refused line ends the test here and shows the problem, since the members of line are
    // compared only for a line that was taken.
    ASSERT_TRUE(p.ok) << given << ": " << p.problem.lead << p.problem.subject << ": "
                      << p.problem.what.view();
    EXPECT_EQ(c.mode, p.line.mode) << given;
    EXPECT_EQ(c.json, p.line.json) << given;
    EXPECT_EQ(c.inPlace, p.line.inPlace) << given;
    EXPECT_EQ(c.dryRun, p.line.dryRun) << given;
    EXPECT_EQ(c.images, p.operands) << given;
    EXPECT_EQ(static_cast<int>(c.images.size()), p.line.imageCount) << given;
    EXPECT_EQ(c.images[0], p.line.firstImage) << given;
    // Compares only whether both are null; the text is compared below once both pointers are known
    // to be set.
    EXPECT_EQ(c.output == nullptr, p.line.outputName == nullptr) << given;
    if (c.output != nullptr && p.line.outputName != nullptr) {
      EXPECT_EQ(std::string(c.output), p.line.outputName) << given;
    }
    EXPECT_EQ(c.edits, p.line.editCount) << given;
  }
}

// The first of --help, --version and a usage error decides.
TEST(CommandLine, TheFirstRequestOrUsageErrorDecides) {
  struct Case {
    std::vector<std::string> arguments;
    // A row that expects an error has no mode to compare, so dialogue stands in for it.
    RunMode mode;  // dialogue: a usage error
  };
  // Arguments are judged from left to right. {"--help", "--lsit"} is help because the misspelt
  // option comes later, while the reverse order is an error. In {"--set", "9:cyl=1", "--version"}
  // the entry number 9 is outside 0 to 7, and that refusal comes before --version counts.
  const Case cases[] = {
      {{"--help"}, RunMode::help},
      {{"-h"}, RunMode::help},
      {{"--he"}, RunMode::help},
      {{"--version"}, RunMode::version},
      {{"--v"}, RunMode::version},
      {{"--version", "--help"}, RunMode::version},
      {{"a.img", "-h", "--version"}, RunMode::help},
      {{"--list", "--help"}, RunMode::help},
      {{"--help", "--lsit"}, RunMode::help},
      {{"--version", "-x"}, RunMode::version},
      {{"--lsit", "--help"}, RunMode::dialogue},
      {{"--set", "9:cyl=1", "--version"}, RunMode::dialogue},
      {{"--list", "--check", "--help"}, RunMode::dialogue},
      {{"--", "--help"}, RunMode::dialogue},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.arguments);
    // The row {"--", "--help"} really does mean the dialogue, so a first argument of "--" is
    // exempt from the rule that dialogue marks an error. A new row that expects the dialogue in
    // another form would be taken for an error here.
    bool usageError = c.mode == RunMode::dialogue && c.arguments[0] != "--";
    EXPECT_EQ(!usageError, p.ok) << joined(c.arguments);
    if (p.ok) {
      EXPECT_EQ(c.mode, p.line.mode) << joined(c.arguments);
    }
  }
}

TEST(CommandLine, EveryUsageErrorNamesItsArgument) {
  struct Case {
    std::vector<std::string> arguments;
    std::string subject, what;
    // Left empty for every other error, where the problem's argument must be a null pointer.
    std::string argument = "";  // for an unknown option, the argument that holds it
  };
  // An abbreviated option is reported by its full name ("--he=x" as "--help"), but an option with
  // two forms by the one given (-o or --output). Of two options that clash, the later is the
  // subject and the earlier stands in the message: "-o", "x", "--check" gives "--check", "not with
  // -o". An output name that is also an image is refused in either order of the operands, and with
  // -n too. Setting a field again is a repeat even when the value is the same, as with 5 and 0x5.
  const Case cases[] = {
      {{"--lsit"}, "--lsit", "unknown option", "--lsit"},
      {{"a.img", "--lsit"}, "--lsit", "unknown option", "--lsit"},
      {{"--list", "a", "--frob=3"}, "--frob", "unknown option", "--frob=3"},
      {{"-V"}, "-V", "unknown option", "-V"},
      {{"-xi", "a"}, "-x", "unknown option", "-xi"},
      {{"-ix", "a"}, "-x", "unknown option", "-ix"},
      {{"img", "extra", "-x"}, "-x", "unknown option", "-x"},
      {{"--LIST", "a"}, "--LIST", "unknown option", "--LIST"},
      {{"--list2", "a"}, "--list2", "unknown option", "--list2"},
      {{"--json=yes", "--list", "a"}, "--json", "takes no value"},
      {{"--list=a"}, "--list", "takes no value"},
      {{"--he=x"}, "--help", "takes no value"},
      {{"--list"}, "--list", "no image named"},
      {{"--check", "--json"}, "--check", "no image named"},
      {{"--list", "--"}, "--list", "no image named"},
      {{"--set"}, "--set", "no value after it"},
      {{"--se"}, "--set", "no value after it"},
      {{"--set", "3:cyl=5"}, "--set", "no image named"},
      {{"--set", "3:cyl=5", "a", "-o"}, "-o", "no value after it"},
      {{"--set", "3:cyl=5", "a", "--output"}, "--output", "no value after it"},
      {{"--set", "3:cyl=5", "a", "-no"}, "-o", "no value after it"},
      // Two modes, and options with a mode they do not go with.
      {{"--list", "--check", "a"}, "--check", "not with --list"},
      {{"--check", "a", "--list"}, "--list", "not with --check"},
      {{"--list", "--set", "3:cyl=5", "a"}, "--set", "not with --list"},
      {{"--set", "3:cyl=5", "--check", "a"}, "--check", "not with --set"},
      {{"--check", "-o", "x", "a"}, "-o", "not with --check"},
      {{"-o", "x", "--check", "a"}, "--check", "not with -o"},
      {{"--list", "-i", "a"}, "-i", "not with --list"},
      {{"--list", "--dry-run", "a"}, "--dry-run", "not with --list"},
      {{"-n", "--check", "a"}, "--check", "not with -n"},
      {{"--set", "3:cyl=5", "-i", "-o", "x", "a"}, "-o", "not with -i"},
      {{"--set", "3:cyl=5", "--output=x", "--in-place", "a"}, "--in-place", "not with --output"},
      {{"--set", "3:cyl=5", "--json", "a"}, "--json", "with --set only together with -n"},
      // Options without a mode do not start the dialogue.
      {{"--json", "a"}, "--json", "only with --list, --check or --set -n"},
      {{"a", "-o", "x"}, "-o", "only with --set"},
      {{"-i", "a"}, "-i", "only with --set"},
      {{"a", "--dry-run"}, "--dry-run", "only with --set"},
      // The images that --set can take.
      {{"--set", "3:cyl=5", "-o", "x", "a", "b"},
       "b",
       "one image too many: -o names the output of one"},
      {{"--set", "3:cyl=5", "c.img", "c.img.new"},
       "c.img.new",
       "also the output name of the image c.img, which would be written before it is read"},
      {{"--set", "3:cyl=5", "-n", "c.img.new", "x", "c.img"},
       "c.img.new",
       "also the output name of the image c.img, which would be written before it is read"},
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
      {{"--set=8:cyl=5", "a"}, "--set 8:cyl=5", "not N:FIELD=VALUE with N one digit from 0 to 7"},
      {{"--set", "3:cyl=", "a"}, "--set 3:cyl=", "the value is empty"},
      {{"--set", "3:cyl=5", "--set", "3:cyl=0x5", "a"},
       "--set 3:cyl=0x5",
       "cyl of entry 3 set a second time"},
      {{"--set", "3:heads=256", "a"}, "--set 3:heads=256", "heads takes 0 to 255"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.arguments);
    std::string given = joined(c.arguments);
    EXPECT_FALSE(p.ok) << given;
    // Lead and subject are compared as one text, as in "--set 3:cyl=", so a row does not fix where
    // the one ends and the other begins.
    EXPECT_EQ(c.subject, std::string(p.problem.lead) + std::string(p.problem.subject)) << given;
    EXPECT_EQ(c.what, p.problem.what.view()) << given;
    EXPECT_EQ(!c.argument.empty(), p.problem.argument != nullptr) << given;
    // Keeps a null pointer out of the comparison when the check above has already failed, as that
    // one does not end the test.
    if (p.problem.argument != nullptr) {
      EXPECT_EQ(c.argument, p.problem.argument) << given;
    }
  }
}

TEST(CommandLine, StandardInputIsOneImageOfALookAndNoneOfASave) {
  struct Case {
    std::vector<std::string> arguments;
    std::string subject, what;  // what is empty for a line that is taken
  };
  const std::string twice = "standard input named twice";
  const std::string set = "--set reads no standard input; a file called - is ./-";
  // Only the operand "-" means standard input, before or after "--"; "./-" is a file. So "./-",
  // "-", "./-" names standard input once and is taken.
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
    // For a line that is taken, the subject and the message must both stay empty.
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
    // The parse accepts "-" without regard to a terminal; that refusal comes only from the
    // separate check below.
    ASSERT_TRUE(p.ok);
    // Built again because the array that parse() used is gone. The strings already begin with the
    // program's name.
    std::vector<char*> argv;
    for (std::string& argument : *p.arguments) argv.push_back(argument.data());
    UsageProblem problem;
    // The third argument says whether standard input is a terminal. With false every row passes,
    // so a refusal in the next call is due to the terminal alone.
    EXPECT_TRUE(checkStandardInput(static_cast<int>(argv.size()), argv.data(), false, problem));
    EXPECT_EQ(!c.reads,
              checkStandardInput(static_cast<int>(argv.size()), argv.data(), true, problem));
    if (c.reads) {
      EXPECT_EQ("-", problem.subject);
      EXPECT_EQ("standard input is a terminal: pipe or redirect an image", problem.what.view());
    }
  }
}

// POSIXLY_CORRECT would make getopt_long stop at the first operand: the
// parse takes options after operands all the same.
TEST(CommandLine, TakesOptionsAfterOperandsWhateverPosixlyCorrectSays) {
  setenv("POSIXLY_CORRECT", "1", 1);
  Parsed p = parse({"a", "--list", "b", "--json"});
  // Comes before the assertions, so that a failing one cannot leave the variable set for the tests
  // that follow in this process.
  unsetenv("POSIXLY_CORRECT");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(RunMode::list, p.line.mode);
  EXPECT_TRUE(p.line.json);
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), p.operands);
}

// The C library's parser keeps its state between calls: a parse after one
// that ended part of the way through joined letters starts afresh.
TEST(CommandLine, EachParseStartsAfresh) {
  // The parse stops at the unknown x with n still unread. The strings of this call are freed at
  // the end of the statement, so a position kept from it would point into freed memory.
  EXPECT_FALSE(parse({"-ixn", "a"}).ok);
  Parsed p = parse({"--set", "3:cyl=5", "-ni", "a"});
  ASSERT_TRUE(p.ok);
  // The i is the second of the joined letters, so this holds only if the new argument was read
  // from its start.
  EXPECT_TRUE(p.line.inPlace);
  EXPECT_EQ((std::vector<std::string>{"a"}), p.operands);
}

TEST(CommandLine, KeepsTheEditsInTheirOrder) {
  // "%101" is binary, 4 + 1 = 5. The second value runs to the end of its argument, so the comma
  // and the second "=" belong to the name.
  Parsed p = parse({"--set", "3:heads=%101", "d", "--set=0:name=a,b=c"});
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(2u, p.line.editCount);
  EXPECT_EQ(3, p.line.edits[0].index);
  EXPECT_EQ(EditedField::heads, p.line.edits[0].field);
  EXPECT_EQ(5, p.line.edits[0].number);
  EXPECT_EQ(0, p.line.edits[1].index);
  // Built from pointer and length, so the comparison also covers the length stored with the edit.
  EXPECT_EQ("a,b=c", std::string(p.line.edits[1].text, p.line.edits[1].length));
}

// Fills the edits to the limit: 8 entries with 6 fields each make 48, which must equal
// kMaxFieldEdits. A field added to the program needs a value in the list here as well.
TEST(CommandLine, EveryFieldOfEveryEntryOnceFitsAndOneMoreIsARepeat) {
  std::vector<std::string> arguments = {"--set"};
  const char* fields[] = {"name=x", "menu=x", "cyl=1", "rwc=1", "wpc=1", "heads=1"};
  for (int entry = 0; entry < 8; ++entry) {
    for (const char* field : fields) {
      // The list starts with one "--set", so the first field needs no other; each later one brings
      // its own.
      if (arguments.size() > 1) arguments.push_back("--set");
      arguments.push_back(std::to_string(entry) + ":" + field);
    }
  }
  arguments.push_back("d");
  Parsed p = parse(arguments);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(kMaxFieldEdits, p.line.editCount);
  // Goes in before the last argument, the image "d". Entry 7 already has heads=1, so the 49th edit
  // must be reported as a repeat, not as one too many.
  arguments.insert(arguments.end() - 1, {"--set", "7:heads=2"});
  p = parse(arguments);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ("heads of entry 7 set a second time", p.problem.what.view());
}

}  // namespace
