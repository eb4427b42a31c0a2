/*
 * Turns the command line into one Options value, then checks that value once the number of S2
 * records is known. parseOptions loads the defaults and walks the arguments from left to right,
 * handing options to applyFlag or applyOption, which convert and range-check single values and
 * store them in the shared Options. Conflicts between options wait for checkOptions, because
 * arguments may come in either order; it relies on the "Given" flags set on the way. The caller
 * must work out the record lengths between the two calls. Faults end the process through
 * usageFault, so no error value travels back.
 */
#include "sample_options.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr char kProgramName[] = "drivetab-sample-image";

// The limits and defaults are written out here as plain text, so a change to a constant in
// sample_layout.h or to a bound passed to parseNumber must be repeated here by hand.
constexpr char kUsage[] =
    "Usage: drivetab-sample-image [options] [OUTPUT]\n"
    "Writes a sample firmware image with a drive table to OUTPUT (default\n"
    "\"karvo.7700\"; \"-\" writes to standard output). The same options always give\n"
    "the same bytes. Numbers are decimal or 0x-prefixed hex. \"--opt=VALUE\" works\n"
    "as \"--opt VALUE\".\n"
    "\n"
    "Data records:\n"
    "  --data-bytes N        total S2 data bytes, 0..65536 (default 45056)\n"
    "  --record-size N       data bytes per S2 record, 0..255 (default 64); the\n"
    "                        last record carries the remainder; 252..255 give the\n"
    "                        counts 00..03\n"
    "  --records N           exactly N records of --record-size bytes (not with\n"
    "                        --data-bytes)\n"
    "  --address N           address of the first record, 0..0xFFFFFF (default\n"
    "                        0x010000); each next one adds the previous record's\n"
    "                        data length, modulo 2^24\n"
    "  --bad-checksum K      give S2 record K (1-based) its checksum plus 1;\n"
    "                        repeatable\n"
    "  --seed N              changes the filler data bytes (default 1)\n"
    "\n"
    "Date and version records:\n"
    "  --date-text TEXT      S4 text, up to 256 bytes (default\n"
    "                        \"12/03/91 14:07:55 \"); the count is its length\n"
    "                        modulo 256\n"
    "  --version-text TEXT   S5 text, the same (default \"V2.31.07\")\n"
    "  --date-count N        S4 count 0..255; the text is cut or blank-padded to N\n"
    "                        characters\n"
    "  --version-count N     the same for S5 (a count of 0 writes 256 characters)\n"
    "  --no-date             omit the S4 record\n"
    "  --no-version          omit the S5 record\n"
    "  --s4-after N          put the S4 record after the N-th S2 record (default 0:\n"
    "                        first)\n"
    "  --s5-after N          the same for S5 (at the same place S4 comes first)\n"
    "\n"
    "Header and trailer:\n"
    "  --header-fill B       fill the 512-byte header with byte B (default: the text\n"
    "                        \"KARVO FIRMWARE IMAGE\", then each byte i holds i mod\n"
    "                        256)\n"
    "  --no-s8               no S8 record: the file ends with the last S2 record\n"
    "  --s8-count CC         the two characters after \"S8\" (default \"03\"; any two\n"
    "                        bytes)\n"
    "  --trailer-bytes N     bytes after the S8 count (default 64; the default 64\n"
    "                        bytes are repeated and cut to N)\n"
    "  --trailer-text TEXT   bytes after the S8 count, literally (not with\n"
    "                        --trailer-bytes)\n"
    "\n"
    "Drive tables:\n"
    "  --name I=TEXT         name slot I (0..8): TEXT of up to 16 bytes, NUL-padded\n"
    "                        (no NUL when 16); menu text I (0..7) follows the name\n"
    "  --drive I=CYL,RWC,WPC,HEADS,O1,O2,O3\n"
    "                        drive entry I (0..8): three 16-bit numbers, then four\n"
    "                        bytes\n"
    "\n"
    "Other output:\n"
    "  --plain               write the S2 data as a plain S-record text file\n"
    "                        instead: an S0 line, one S2 line per record (record\n"
    "                        size at most 251), an S8 line \"S804000000FB\" unless\n"
    "                        --no-s8, each line ending in \"\\n\"\n"
    "\n"
    "An existing OUTPUT is replaced only when it is a sample this program made, so\n"
    "a real image is never overwritten by mistake:\n"
    "  --force               replace OUTPUT whatever it holds\n"
    "\n"
    "  -h, --help            show this text and exit\n"
    "  --version             show the version and the licence, and exit\n";

// DRIVETAB_VERSION must expand to a string literal, since the text is formed by joining adjacent
// literals.
constexpr char kVersion[] =
    "drivetab-sample-image " DRIVETAB_VERSION
    "\n"
    "Copyright (c) 2026 the drivetab authors; released under the MIT licence.\n";

// Reports a usage fault on one line and exits with status 2.
[[noreturn]] void usageFault(const std::string& message) {
  // The message may quote user input, so it is passed as an argument and not as the format; a
  // percent sign in it is printed as it stands.
  std::fprintf(stderr, "%s: %s (see --help)\n", kProgramName, message.c_str());
  std::exit(2);
}

// A decimal or 0x-prefixed hex number from 0 to max; anything else is a usage fault.
std::uint32_t parseNumber(std::string_view text, std::uint32_t max, std::string_view what) {
  // Kept for the fault message, because text loses its 0x prefix below.
  const std::string original(text);
  unsigned base = 10;
  // At least one character must follow the prefix. A bare "0x" therefore stays decimal and is
  // refused at the "x".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Before each step value is at most max, which fits 32 bits, so value * 16 + 15 cannot overflow
  // 64 bits.
  std::uint64_t value = 0;
  for (char c : text) {
    // 99 is above both bases, so a character that none of the tests below accepts, such as a sign,
    // a blank or a hex letter in a decimal number, fails the digit check.
    unsigned digit = 99;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    if (digit >= base) usageFault(std::string(what) + ": not a number: '" + original + "'");
    value = value * base + digit;
    // Tested after each digit so that a long number stops early and cannot wrap. With max 255,
    // "2560" gives 2, 25, 256 and is refused before its last digit.
    if (value > max) usageFault(std::string(what) + ": more than " + std::to_string(max));
  }
  // Empty text skips the loop and would otherwise pass as 0; "--seed=" ends here.
  if (text.empty()) usageFault(std::string(what) + ": a number is missing");
  return static_cast<std::uint32_t>(value);
}

// Splits "I=REST" into the entry index (0..8) and REST.
std::size_t parseIndexed(std::string_view text, std::string_view what, std::string_view& rest) {
  // The first "=" splits the text, so REST may hold more of them: "3=A=B" gives index 3 and "A=B".
  std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) usageFault(std::string(what) + ": expected I=...");
  rest = text.substr(equals + 1);
  return parseNumber(text.substr(0, equals), kDriveCount - 1, what);
}

// The command line gives the heads before the three opaque bytes, while DriveParams stores them
// between opaque2 and opaque3. The fields are therefore assigned by name, not by position.
DriveParams parseDrive(std::string_view text) {
  std::array<std::uint32_t, 7> fields{};
  constexpr std::array<std::uint32_t, 7> kMax{65535, 65535, 65535, 255, 255, 255, 255};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::size_t comma = text.find(',');
    // A comma must follow the first six fields and must be absent after the seventh. Five fields
    // fail at i = 4, where the comma is missing; eight fail at i = 6, where one is still found.
    if ((comma == std::string_view::npos) != (i == fields.size() - 1))
      usageFault("--drive: expected I=CYL,RWC,WPC,HEADS,O1,O2,O3");
    // kMax holds each number to the width of its member, so the narrowing casts below lose
    // nothing.
    fields[i] = parseNumber(text.substr(0, comma), kMax[i], "--drive");
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  DriveParams drive{};
  drive.cylinders = static_cast<std::uint16_t>(fields[0]);
  drive.rwc = static_cast<std::uint16_t>(fields[1]);
  drive.wpc = static_cast<std::uint16_t>(fields[2]);
  drive.heads = static_cast<std::uint8_t>(fields[3]);
  drive.opaque1 = static_cast<std::uint8_t>(fields[4]);
  drive.opaque2 = static_cast<std::uint8_t>(fields[5]);
  drive.opaque3 = static_cast<std::uint8_t>(fields[6]);
  return drive;
}

// Appends whole 64-byte copies until size is reached, then cuts the excess: 100 grows to 128 and
// is cut to 100, and 0 gives an empty string. The NUL inside the default trailer survives because
// a string_view carries its length.
std::string repeatedTrailer(std::uint32_t size) {
  std::string trailer;
  while (trailer.size() < size) trailer += kDefaultTrailer;
  trailer.resize(size);
  return trailer;
}

// The options that take a value, as "--name VALUE" or "--name=VALUE", and
// those that take none.
constexpr std::array<std::string_view, 18> kValueOptions{
    "--data-bytes",   "--record-size", "--records",       "--address",      "--date-text",
    "--version-text", "--date-count",  "--version-count", "--s4-after",     "--s5-after",
    "--bad-checksum", "--s8-count",    "--trailer-bytes", "--trailer-text", "--name",
    "--drive",        "--header-fill", "--seed"};
// A new option needs an entry in one of these tables and a branch in the matching apply function;
// with the table entry alone it would be accepted and have no effect.
constexpr std::array<std::string_view, 8> kFlags{
    "-h", "--help", "--version", "--no-date", "--no-version", "--no-s8", "--plain", "--force"};

template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view known : names)
    if (name == known) return true;
  return false;
}

// Applies one option that takes a value (name is one of kValueOptions).
void applyOption(Options& o, std::string_view name, std::string_view value) {
  std::string_view rest;
  if (name == "--data-bytes") {
    o.dataBytes = parseNumber(value, kStoreSize, name);
    // Records that the option was typed, which the value cannot show: an explicit 45056 equals the
    // default but must still clash with --records.
    o.dataBytesGiven = true;
  } else if (name == "--record-size") {
    o.recordSize = parseNumber(value, 255, name);
  } else if (name == "--records") {
    o.records = parseNumber(value, kStoreSize, name);
    o.recordsGiven = true;
  } else if (name == "--address") {
    o.address = parseNumber(value, 0xFFFFFF, name);
  } else if (name == "--date-text" || name == "--version-text") {
    if (value.size() > 256) usageFault(std::string(name) + ": more than 256 characters");
    (name == "--date-text" ? o.date : o.version).text = std::string(value);
  } else if (name == "--date-count") {
    // A given count replaces the -1 that stands for the text length, so an explicit 0 remains
    // distinct from no count.
    o.date.count = static_cast<int>(parseNumber(value, 255, name));
  } else if (name == "--version-count") {
    o.version.count = static_cast<int>(parseNumber(value, 255, name));
  } else if (name == "--s4-after") {
    o.date.after = parseNumber(value, kStoreSize, name);
  } else if (name == "--s5-after") {
    o.version.after = parseNumber(value, kStoreSize, name);
  } else if (name == "--bad-checksum") {
    // Only the upper bound is tested here; 0 and numbers past the last record are refused in
    // checkOptions, when the record count is known.
    o.badChecksums.push_back(parseNumber(value, kStoreSize, name));
  } else if (name == "--s8-count") {
    if (value.size() != 2) usageFault("--s8-count: expected exactly two characters");
    o.s8Count = std::string(value);
  } else if (name == "--trailer-bytes") {
    o.trailer = repeatedTrailer(parseNumber(value, kMaxTrailerBytes, name));
    o.trailerBytesGiven = true;
  } else if (name == "--trailer-text") {
    // Overwrites the same field as --trailer-bytes, so the later option would silently win if
    // checkOptions did not refuse the pair.
    o.trailer = std::string(value);
    o.trailerTextGiven = true;
  } else if (name == "--name") {
    std::size_t i = parseIndexed(value, name, rest);
    if (rest.size() > kNameSlotSize) usageFault("--name: more than 16 bytes");
    o.names[i] = std::string(rest);
  } else if (name == "--drive") {
    std::size_t i = parseIndexed(value, name, rest);
    o.drives[i] = parseDrive(rest);
  } else if (name == "--header-fill") {
    o.headerFill = static_cast<int>(parseNumber(value, 255, name));
  } else if (name == "--seed") {
    o.seed = parseNumber(value, 0xFFFFFFFF, name);
  }
}

// Shows text on standard output and ends the program: 0, or 1 when it could
// not be written.
[[noreturn]] void showAndExit(const char* text) {
  std::fputs(text, stdout);
  // Output is buffered, so a full disk or closed pipe may show up only at the flush; ferror also
  // catches a failure during fputs.
  std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
}

// Applies an option without a value (name is one of kFlags).
void applyFlag(Options& o, std::string_view name) {
  // Ends the program during the walk, so later arguments are not examined: "--help --bogus" shows
  // the help, while "--bogus --help" is a usage fault.
  if (name == "--help" || name == "-h") showAndExit(kUsage);
  if (name == "--version") showAndExit(kVersion);
  if (name == "--no-date") {
    o.date.present = false;
  } else if (name == "--no-version") {
    o.version.present = false;
  } else if (name == "--no-s8") {
    o.writeS8 = false;
  } else if (name == "--plain") {
    o.plain = true;
  } else if (name == "--force") {
    o.force = true;
  }
}

}  // namespace

Options parseOptions(int argc, char** argv) {
  Options o;
  // The names have no default in Options, unlike the drives, and must be filled in before the loop
  // so that --name can replace single slots.
  for (std::size_t i = 0; i < kDriveCount; ++i) o.names[i] = std::string(kDefaultNames[i]);
  bool outputGiven = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // An empty argument also enters this branch, since its first character is not "-", and is then
    // refused by name. After "--", even "-x" is taken as the output name.
    if (optionsEnded || arg == "-" || arg.substr(0, 1) != "-") {
      if (outputGiven) usageFault("more than one OUTPUT given");
      if (arg.empty()) usageFault("OUTPUT is empty");
      o.output = std::string(arg);
      outputGiven = true;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::size_t equals = arg.find('=');
    // Without "=", equals is npos and the whole argument becomes the name. The first "=" ends the
    // name, so "--name=3=Foo" passes "3=Foo" on.
    std::string_view name = arg.substr(0, equals);
    if (isOneOf(kFlags, name)) {
      if (equals != std::string_view::npos)
        usageFault("option '" + std::string(name) + "' takes no value");
      applyFlag(o, name);
    } else if (!isOneOf(kValueOptions, name)) {
      usageFault("unknown option '" + std::string(name) + "'");
    } else if (equals != std::string_view::npos) {
      applyOption(o, name, arg.substr(equals + 1));
    } else if (i + 1 < argc) {
      // The next argument is taken as the value even if it looks like an option: "--trailer-text
      // --plain" stores "--plain" as the text.
      applyOption(o, name, argv[++i]);
    } else {
      usageFault("option '" + std::string(name) + "' needs a value");
    }
  }
  return o;
}

void checkOptions(const Options& o, std::size_t recordCount) {
  // Records of no data can never add up to a total above 0, so the number of records must be
  // given. The default total of 45056 makes --record-size 0 on its own a fault.
  if (o.recordSize == 0 && !o.recordsGiven && o.dataBytes != 0)
    usageFault("--record-size 0 needs --records or --data-bytes 0");
  if (o.recordsGiven && o.dataBytesGiven)
    usageFault("--records and --data-bytes exclude each other");
  if (o.trailerBytesGiven && o.trailerTextGiven)
    usageFault("--trailer-bytes and --trailer-text exclude each other");
  // 257 records of 255 bytes make 65535 and pass; 258 make 65790 and are refused.
  if (o.recordsGiven && std::uint64_t{o.records} * o.recordSize > kStoreSize)
    usageFault("--records times --record-size is more than 65536 data bytes");
  // The count byte of an S2 record covers three address bytes, the data and one checksum byte, so
  // 251 data bytes give 255, the most it can hold.
  if (o.plain && o.recordSize > kPlainMaxRecordSize)
    usageFault("--record-size is at most 251 with --plain");
  // A position equal to recordCount is valid and means after the last record; the default 0 passes
  // even when there are no records.
  if (o.date.after > recordCount) usageFault("--s4-after is past the last S2 record");
  if (o.version.after > recordCount) usageFault("--s5-after is past the last S2 record");
  // Records are numbered from 1, so recordCount itself is valid, and with no records every number
  // is refused.
  for (std::uint32_t bad : o.badChecksums)
    if (bad == 0 || bad > recordCount) usageFault("--bad-checksum names no S2 record");
}
