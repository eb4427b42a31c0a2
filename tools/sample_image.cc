// drivetab-sample-image: writes sample firmware images, and plain S-record files of the same
// data, for tests and manual trials. Every byte follows from the options alone, so the same
// command line always gives the same file. Standalone: standard library and POSIX only.

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kProgramName[] = "drivetab-sample-image";

// Where the drive tables lie inside the data store (all S2 data bytes in file order).
constexpr std::uint32_t kStoreSize = 65536;
constexpr std::uint32_t kDriveTableOffset = 1716;
constexpr std::uint32_t kDriveEntrySize = 10;
constexpr std::uint32_t kDriveNamesOffset = 37690;
constexpr std::uint32_t kNameSlotSize = 16;
constexpr std::size_t kDriveCount = 9;
constexpr std::size_t kMenuCount = 8;
constexpr std::array<std::uint32_t, kMenuCount> kMenuTextOffsets{43945, 43973, 43998, 44031,
                                                                 44066, 44101, 44126, 44164};
constexpr std::array<std::uint8_t, kMenuCount> kMenuTextLengths{22, 19, 27, 29, 29, 19, 32, 28};

// One drive table entry, fields in storage order.
struct DriveParams {
  std::uint16_t cylinders;
  std::uint16_t rwc;
  std::uint16_t wpc;
  std::uint8_t opaque1;
  std::uint8_t opaque2;
  std::uint8_t heads;
  std::uint8_t opaque3;
};

// The nine drive types of the default image (65535 in rwc or wpc means "none").
constexpr std::array<std::string_view, kDriveCount> kDefaultNames{
    "Orbis 20",   "Brevik 55",     "Talon HX-40", "Vantor 70R",     "Castellan 140",
    "Quessa Q12", "Nordel ND-110", "Mirel 3100",  "Pellham PX-3000"};
constexpr std::array<DriveParams, kDriveCount> kDefaultDrives{{
    {612, 306, 306, 0x05, 0x00, 4, 0xAB},
    {754, 377, 377, 0x06, 0x00, 7, 0x8E},
    {820, 65535, 410, 0x05, 0x01, 6, 0x3C},
    {1024, 65535, 512, 0x05, 0x02, 8, 0xC4},
    {1224, 65535, 65535, 0x08, 0x03, 15, 0xF0},
    {306, 128, 128, 0x05, 0x00, 4, 0x11},
    {1160, 580, 580, 0x05, 0x04, 9, 0x27},
    {977, 488, 488, 0x07, 0x00, 5, 0x5A},
    {1400, 65535, 700, 0x0A, 0x05, 16, 0xD2},
}};

constexpr std::string_view kDefaultOutput = "karvo.7700";
constexpr std::string_view kDefaultDate = "12/03/91 14:07:55 ";
constexpr std::string_view kDefaultVersion = "V2.31.07";
constexpr std::string_view kHeaderSignature = "KARVO FIRMWARE IMAGE";
constexpr std::string_view kPlainHeaderText = "KARVO SAMPLE";
// The first line of every --plain file.
constexpr std::string_view kPlainSignatureLine = "S00F00004B4152564F2053414D504C458B";
constexpr std::uint32_t kHeaderSize = 512;
constexpr std::uint32_t kPlainMaxRecordSize = 251;
constexpr std::uint32_t kMaxTrailerBytes = 16u << 20;

// The bytes after "S8" and its count in the default image: line breaks, text, record-like
// strings and two control bytes, all of which must survive a load and save unchanged.
constexpr char kTrailerChars[] =
    "\r\nS9030000FC\r\nS204000000FB\r\nEND OF KARVO IMAGE\r\nS8FF\0\x1AVER 7700\r\n";
constexpr std::string_view kDefaultTrailer{kTrailerChars, sizeof kTrailerChars - 1};
static_assert(kDefaultTrailer.size() == 64);

// One S4 or S5 record: its text and the count digits written before it (-1: the text length).
struct TextRecord {
  bool present = true;
  std::string text;
  int count = -1;
  std::uint32_t after = 0;  // number of S2 records written before it
};

struct Options {
  std::uint32_t dataBytes = 45056;
  bool dataBytesGiven = false;
  std::uint32_t recordSize = 64;
  std::uint32_t records = 0;
  bool recordsGiven = false;
  std::uint32_t address = 0x010000;
  TextRecord date{true, std::string(kDefaultDate), -1, 0};
  TextRecord version{true, std::string(kDefaultVersion), -1, 0};
  std::vector<std::uint32_t> badChecksums;
  bool writeS8 = true;
  std::string s8Count = "03";
  std::string trailer = std::string(kDefaultTrailer);
  bool trailerBytesGiven = false;
  bool trailerTextGiven = false;
  std::array<std::string, kDriveCount> names;
  std::array<DriveParams, kDriveCount> drives = kDefaultDrives;
  int headerFill = -1;  // -1: signature and counting pattern
  bool plain = false;
  bool force = false;
  std::uint32_t seed = 1;
  std::string output = std::string(kDefaultOutput);
};

constexpr char kUsage[] =
    "Usage: drivetab-sample-image [options] [OUTPUT]\n"
    "Writes a sample firmware image with a drive table to OUTPUT (default \"karvo.7700\";\n"
    "\"-\" writes to standard output). The same options always give the same bytes.\n"
    "Numbers are decimal or 0x-prefixed hex. \"--opt=VALUE\" works as \"--opt VALUE\".\n"
    "\n"
    "Data records:\n"
    "  --data-bytes N      total S2 data bytes, 0..65536 (default 45056)\n"
    "  --record-size N     data bytes per S2 record, 0..255 (default 64); the last record\n"
    "                      carries the remainder; 252..255 give counts 00..03\n"
    "  --records N         exactly N records of --record-size bytes (not with --data-bytes)\n"
    "  --address N         address of the first record, 0..0xFFFFFF (default 0x010000); each\n"
    "                      next one adds the previous record's data length, modulo 2^24\n"
    "  --bad-checksum K    give S2 record K (1-based) its checksum plus 1; repeatable\n"
    "  --seed N            changes the filler data bytes (default 1)\n"
    "\n"
    "Date and version records:\n"
    "  --date TEXT         S4 text, up to 256 bytes (default \"12/03/91 14:07:55 \"); the\n"
    "                      count is its length modulo 256\n"
    "  --version TEXT      S5 text, the same (default \"V2.31.07\")\n"
    "  --date-count N      S4 count 0..255; the text is cut or blank-padded to N characters\n"
    "  --version-count N   the same for S5 (a count of 0 writes 256 characters)\n"
    "  --no-date           omit the S4 record\n"
    "  --no-version        omit the S5 record\n"
    "  --s4-after N        put the S4 record after the N-th S2 record (default 0: first)\n"
    "  --s5-after N        the same for S5 (at the same place S4 comes first)\n"
    "\n"
    "Header and trailer:\n"
    "  --header-fill B     fill the 512-byte header with byte B (default: the text\n"
    "                      \"KARVO FIRMWARE IMAGE\", then each byte i holds i mod 256)\n"
    "  --no-s8             no S8 record: the file ends with the last S2 record\n"
    "  --s8-count CC       the two characters after \"S8\" (default \"03\"; any two bytes)\n"
    "  --trailer-bytes N   bytes after the S8 count (default 64; the default 64 bytes are\n"
    "                      repeated and cut to N)\n"
    "  --trailer-text TEXT bytes after the S8 count, literally (not with --trailer-bytes)\n"
    "\n"
    "An existing OUTPUT is replaced only when it is a sample this program made, so a\n"
    "real image is never overwritten by mistake:\n"
    "  --force             replace OUTPUT whatever it holds\n"
    "\n"
    "Drive tables:\n"
    "  --name I=TEXT       name slot I (0..8): TEXT of up to 16 bytes, NUL-padded (no NUL\n"
    "                      when 16); menu text I (0..7) follows the name\n"
    "  --drive I=CYL,RWC,WPC,HEADS,O1,O2,O3\n"
    "                      drive entry I (0..8): three 16-bit numbers, then four bytes\n"
    "\n"
    "Other output:\n"
    "  --plain             write the S2 data as a plain S-record text file instead: an S0\n"
    "                      line, one S2 line per record (record size at most 251), an S8\n"
    "                      line \"S804000000FB\" unless --no-s8, each line ending in \"\\n\"\n"
    "  --help              show this text and exit\n";

// Reports a usage fault on one line and exits with status 2.
[[noreturn]] void usageFault(const std::string& message) {
  std::fprintf(stderr, "%s: %s (see --help)\n", kProgramName, message.c_str());
  std::exit(2);
}

// Exactly count upper-case hex digits of the low 4 * count bits of value.
std::string hexDigits(std::uint32_t value, unsigned count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(count, '0');
  for (unsigned i = count; i-- > 0; value >>= 4) text[i] = kDigits[value & 15];
  return text;
}

// One S-record: type, count, addressBytes address bytes, the data and the checksum (made
// wrong on request). The count is taken modulo 256, the checksum as Motorola defines it.
std::string buildRecord(char type, unsigned addressBytes, std::uint32_t address,
                        const std::uint8_t* data, std::uint32_t length, bool wrongChecksum) {
  std::uint32_t count = addressBytes + length + 1;
  std::uint32_t sum = count;
  std::string text = std::string("S") + type + hexDigits(count, 2);
  for (unsigned i = addressBytes; i-- > 0;) sum += (address >> (8 * i)) & 0xFF;
  text += hexDigits(address, 2 * addressBytes);
  for (std::uint32_t i = 0; i < length; ++i) {
    sum += data[i];
    text += hexDigits(data[i], 2);
  }
  std::uint8_t checksum = static_cast<std::uint8_t>(255 - (sum & 0xFF));
  if (wrongChecksum) checksum = static_cast<std::uint8_t>(checksum + 1);
  return text + hexDigits(checksum, 2);
}

// Filler byte at a data store offset: a fixed mix of offset and seed, never all zero.
std::uint8_t fillerByte(std::uint32_t offset, std::uint32_t seed) {
  std::uint32_t x = offset * 2654435761u + seed * 40503u + 0x5A17u;
  x ^= x >> 15;
  x *= 0x2C1B3C6Du;
  x ^= x >> 12;
  return static_cast<std::uint8_t>(x);
}

void putBigEndian16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value & 0xFF);
}

// The menu text of entry i: "<i>: <name> <cylinders>/<heads>", blank-padded or cut.
std::string menuText(std::size_t i, const std::string& name, const DriveParams& drive) {
  std::string text = std::to_string(i) + ": " + name + " " + std::to_string(drive.cylinders) + "/" +
                     std::to_string(drive.heads);
  text.resize(kMenuTextLengths[i], ' ');
  return text;
}

// The whole 64 KiB data store: filler, with the drive table, names and menu texts laid over it.
std::vector<std::uint8_t> buildStore(const Options& options) {
  std::vector<std::uint8_t> store(kStoreSize);
  for (std::uint32_t i = 0; i < kStoreSize; ++i) store[i] = fillerByte(i, options.seed);
  for (std::size_t i = 0; i < kDriveCount; ++i) {
    const DriveParams& d = options.drives[i];
    std::uint8_t* entry = &store[kDriveTableOffset + kDriveEntrySize * i];
    putBigEndian16(entry, d.cylinders);
    putBigEndian16(entry + 2, d.rwc);
    putBigEndian16(entry + 4, d.wpc);
    entry[6] = d.opaque1;
    entry[7] = d.opaque2;
    entry[8] = d.heads;
    entry[9] = d.opaque3;
    std::uint8_t* slot = &store[kDriveNamesOffset + kNameSlotSize * i];
    std::memset(slot, 0, kNameSlotSize);
    std::memcpy(slot, options.names[i].data(), options.names[i].size());
  }
  for (std::size_t i = 0; i < kMenuCount; ++i) {
    std::string text = menuText(i, options.names[i], options.drives[i]);
    std::memcpy(&store[kMenuTextOffsets[i]], text.data(), text.size());
  }
  return store;
}

// The data length of every S2 record, in order.
std::vector<std::uint32_t> recordLengths(const Options& options) {
  if (options.recordsGiven) return std::vector<std::uint32_t>(options.records, options.recordSize);
  if (options.recordSize == 0) {
    if (options.dataBytes != 0) usageFault("--record-size 0 needs --records or --data-bytes 0");
    return {};
  }
  std::vector<std::uint32_t> lengths(options.dataBytes / options.recordSize, options.recordSize);
  if (options.dataBytes % options.recordSize != 0)
    lengths.push_back(options.dataBytes % options.recordSize);
  return lengths;
}

// "S4"/"S5", the count digits and the raw text (cut or padded when a count was given).
std::string textRecord(char type, const TextRecord& record) {
  std::string text = record.text;
  std::uint32_t count = static_cast<std::uint32_t>(text.size());
  if (record.count >= 0) {
    count = static_cast<std::uint32_t>(record.count);
    text.resize(count == 0 ? 256 : count, ' ');
  }
  return std::string("S") + type + hexDigits(count, 2) + text;
}

std::string headerBlock(int fill) {
  if (fill >= 0) return std::string(kHeaderSize, static_cast<char>(fill));
  std::string header(kHeaderSize, '\0');
  for (std::uint32_t i = 0; i < kHeaderSize; ++i) header[i] = static_cast<char>(i & 0xFF);
  header.replace(0, kHeaderSignature.size(), kHeaderSignature);
  return header;
}

bool isBadRecord(const Options& options, std::uint32_t number) {
  for (std::uint32_t bad : options.badChecksums)
    if (bad == number) return true;
  return false;
}

// Appends the S4 and S5 records that belong after S2 record number `after` (0: before all).
void appendTextRecords(std::string& out, const Options& options, std::uint32_t after) {
  if (options.date.present && options.date.after == after) out += textRecord('4', options.date);
  if (options.version.present && options.version.after == after)
    out += textRecord('5', options.version);
}

std::string buildImage(const Options& options, const std::vector<std::uint8_t>& store,
                       const std::vector<std::uint32_t>& lengths) {
  std::string out = headerBlock(options.headerFill);
  appendTextRecords(out, options, 0);
  std::uint32_t address = options.address;
  std::uint32_t index = 0;
  for (std::uint32_t n = 1; n <= lengths.size(); ++n) {
    std::uint32_t length = lengths[n - 1];
    out += buildRecord('2', 3, address, store.data() + index, length, isBadRecord(options, n));
    index += length;
    address = (address + length) & 0xFFFFFF;
    appendTextRecords(out, options, n);
  }
  if (options.writeS8) out += "S8" + options.s8Count + options.trailer;
  return out;
}

std::string buildPlain(const Options& options, const std::vector<std::uint8_t>& store,
                       const std::vector<std::uint32_t>& lengths) {
  const auto* header = reinterpret_cast<const std::uint8_t*>(kPlainHeaderText.data());
  std::string out =
      buildRecord('0', 2, 0, header, static_cast<std::uint32_t>(kPlainHeaderText.size()), false) +
      "\n";
  std::uint32_t address = options.address;
  std::uint32_t index = 0;
  for (std::uint32_t n = 1; n <= lengths.size(); ++n) {
    std::uint32_t length = lengths[n - 1];
    out +=
        buildRecord('2', 3, address, store.data() + index, length, isBadRecord(options, n)) + "\n";
    index += length;
    address = (address + length) & 0xFFFFFF;
  }
  if (options.writeS8) out += buildRecord('8', 3, 0, nullptr, 0, false) + "\n";
  return out;
}

// A decimal or 0x-prefixed hex number from 0 to max; anything else is a usage fault.
std::uint32_t parseNumber(std::string_view text, std::uint32_t max, std::string_view what) {
  const std::string original(text);
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint64_t value = 0;
  for (char c : text) {
    unsigned digit = 99;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    if (digit >= base) usageFault(std::string(what) + ": not a number: '" + original + "'");
    value = value * base + digit;
    if (value > max) usageFault(std::string(what) + ": more than " + std::to_string(max));
  }
  if (text.empty()) usageFault(std::string(what) + ": a number is missing");
  return static_cast<std::uint32_t>(value);
}

// Splits "I=REST" into the entry index (0..8) and REST.
std::size_t parseIndexed(std::string_view text, std::string_view what, std::string_view& rest) {
  std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) usageFault(std::string(what) + ": expected I=...");
  rest = text.substr(equals + 1);
  return parseNumber(text.substr(0, equals), kDriveCount - 1, what);
}

DriveParams parseDrive(std::string_view text) {
  std::array<std::uint32_t, 7> fields{};
  constexpr std::array<std::uint32_t, 7> kMax{65535, 65535, 65535, 255, 255, 255, 255};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::size_t comma = text.find(',');
    if ((comma == std::string_view::npos) != (i == fields.size() - 1))
      usageFault("--drive: expected I=CYL,RWC,WPC,HEADS,O1,O2,O3");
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

std::string repeatedTrailer(std::uint32_t size) {
  std::string trailer;
  while (trailer.size() < size) trailer += kDefaultTrailer;
  trailer.resize(size);
  return trailer;
}

// Applies one option that takes a value.
void applyOption(Options& o, std::string_view name, std::string_view value) {
  std::string_view rest;
  if (name == "--data-bytes") {
    o.dataBytes = parseNumber(value, kStoreSize, name);
    o.dataBytesGiven = true;
  } else if (name == "--record-size") {
    o.recordSize = parseNumber(value, 255, name);
  } else if (name == "--records") {
    o.records = parseNumber(value, kStoreSize, name);
    o.recordsGiven = true;
  } else if (name == "--address") {
    o.address = parseNumber(value, 0xFFFFFF, name);
  } else if (name == "--date" || name == "--version") {
    if (value.size() > 256) usageFault(std::string(name) + ": more than 256 characters");
    (name == "--date" ? o.date : o.version).text = std::string(value);
  } else if (name == "--date-count") {
    o.date.count = static_cast<int>(parseNumber(value, 255, name));
  } else if (name == "--version-count") {
    o.version.count = static_cast<int>(parseNumber(value, 255, name));
  } else if (name == "--s4-after") {
    o.date.after = parseNumber(value, kStoreSize, name);
  } else if (name == "--s5-after") {
    o.version.after = parseNumber(value, kStoreSize, name);
  } else if (name == "--bad-checksum") {
    o.badChecksums.push_back(parseNumber(value, kStoreSize, name));
  } else if (name == "--s8-count") {
    if (value.size() != 2) usageFault("--s8-count: expected exactly two characters");
    o.s8Count = std::string(value);
  } else if (name == "--trailer-bytes") {
    o.trailer = repeatedTrailer(parseNumber(value, kMaxTrailerBytes, name));
    o.trailerBytesGiven = true;
  } else if (name == "--trailer-text") {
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
  } else {
    usageFault("unknown option '" + std::string(name) + "'");
  }
}

// Applies an option without a value; false when name is none of them.
bool applyFlag(Options& o, std::string_view name) {
  if (name == "--help") {
    std::fputs(kUsage, stdout);
    std::exit(std::fflush(stdout) == 0 ? 0 : 1);
  }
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
  } else {
    return false;
  }
  return true;
}

// Checks the options against each other and against the number of records.
void checkOptions(const Options& o, std::size_t recordCount) {
  if (o.recordsGiven && o.dataBytesGiven)
    usageFault("--records and --data-bytes exclude each other");
  if (o.trailerBytesGiven && o.trailerTextGiven)
    usageFault("--trailer-bytes and --trailer-text exclude each other");
  if (o.recordsGiven && std::uint64_t{o.records} * o.recordSize > kStoreSize)
    usageFault("--records times --record-size is more than 65536 data bytes");
  if (o.plain && o.recordSize > kPlainMaxRecordSize)
    usageFault("--record-size is at most 251 with --plain");
  if (o.date.after > recordCount) usageFault("--s4-after is past the last S2 record");
  if (o.version.after > recordCount) usageFault("--s5-after is past the last S2 record");
  for (std::uint32_t bad : o.badChecksums)
    if (bad == 0 || bad > recordCount) usageFault("--bad-checksum names no S2 record");
}

Options parseOptions(int argc, char** argv) {
  Options o;
  for (std::size_t i = 0; i < kDriveCount; ++i) o.names[i] = std::string(kDefaultNames[i]);
  bool outputGiven = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (optionsEnded || arg == "-" || arg.substr(0, 1) != "-") {
      if (outputGiven) usageFault("more than one OUTPUT given");
      if (arg.empty()) usageFault("OUTPUT is empty");
      o.output = std::string(arg);
      outputGiven = true;
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (std::size_t equals = arg.find('='); equals != std::string_view::npos) {
      applyOption(o, arg.substr(0, equals), arg.substr(equals + 1));
    } else if (!applyFlag(o, arg)) {
      if (i + 1 >= argc) usageFault("option '" + std::string(arg) + "' needs a value");
      applyOption(o, arg, argv[++i]);
    }
  }
  return o;
}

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

// Writes the bytes to the named file, or to standard output for "-"; exits 1 on failure.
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

}  // namespace

int main(int argc, char** argv) {
  Options options = parseOptions(argc, argv);
  std::vector<std::uint32_t> lengths = recordLengths(options);
  checkOptions(options, lengths.size());
  std::vector<std::uint8_t> store = buildStore(options);
  std::string bytes =
      options.plain ? buildPlain(options, store, lengths) : buildImage(options, store, lengths);
  writeOutput(options.output, bytes, options.force);
  return 0;
}
