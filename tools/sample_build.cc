#include "sample_build.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::uint32_t kHeaderSize = 512;
constexpr std::string_view kPlainHeaderText = "KARVO SAMPLE";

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

// The header, the S4 and S5 records where they belong, the S2 records and the S8 part.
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

// An S0 line, one S2 line per record and an S8 line.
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

}  // namespace

std::vector<std::uint32_t> recordLengths(const Options& options) {
  if (options.recordsGiven) return std::vector<std::uint32_t>(options.records, options.recordSize);
  if (options.recordSize == 0) return {};
  std::vector<std::uint32_t> lengths(options.dataBytes / options.recordSize, options.recordSize);
  if (options.dataBytes % options.recordSize != 0)
    lengths.push_back(options.dataBytes % options.recordSize);
  return lengths;
}

std::string buildFile(const Options& options, const std::vector<std::uint32_t>& lengths) {
  std::vector<std::uint8_t> store = buildStore(options);
  return options.plain ? buildPlain(options, store, lengths) : buildImage(options, store, lengths);
}
