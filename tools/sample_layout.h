// drivetab-sample-image: what one sample file holds, as the command line
// describes it, and the layout of the drive tables inside the data store (all
// S2 data bytes in file order). Standalone: standard library only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// The first bytes of every image header, and the first line of every --plain
// file: what marks a file as a sample that may be replaced.
constexpr std::string_view kHeaderSignature = "KARVO FIRMWARE IMAGE";
constexpr std::string_view kPlainSignatureLine = "S00F00004B4152564F2053414D504C458B";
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
