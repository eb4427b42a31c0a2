#include "drives/menu.h"

#include "console/failure.h"
#include "console/input.h"
#include "console/output.h"
#include "drives/listing.h"
#include "drives/tables.h"

namespace {

constexpr unsigned kNameAnswerLength = 50;

// The name answer goes into the slot's first 15 bytes and, padded with
// blanks, over the whole menu text. An empty answer changes nothing.
void renameDrive(std::uint8_t index, const Text& answer) {
  if (answer.length == 0) return;
  unsigned used = answer.length < DriveNames::written ? answer.length : DriveNames::written;
  setDriveName(index, answer.bytes, used);
  setMenuText(index, answer.bytes, used);
}

// Asks for one number, showing its current value; 0 (after the cut to 16
// bits) keeps the value. Returns the 16-bit answer.
std::uint16_t askNumber(const char* label, std::uint32_t current) {
  writeTextChecked(label);
  writeNumber(current, 0);
  checkIo();
  writeTextChecked("): ");
  std::uint32_t n = readNumber();
  checkIo();
  skipLine();
  checkIo();
  return static_cast<std::uint16_t>(n & 0xFFFF);
}

void askField16(DriveParams entry, DriveField field, const char* label) {
  std::uint16_t v = askNumber(label, getField16(entry, field));
  if (v != 0) setField16(entry, field, v);
}

}  // namespace

void editDrive(std::uint8_t index) {
  writeTextChecked("Menu Entry: \"");
  writeText({reinterpret_cast<const char*>(menuText(index)), MenuEntryTable::length[index]});
  checkIo();
  writeChar('"');
  checkIo();
  endLine();
  checkIo();

  writeTextChecked("name (");
  writeFixedText(driveName(index), DriveNames::slotSize);
  checkIo();
  writeTextChecked("): ");
  Text answer = readLine(kNameAnswerLength);
  checkIo();
  skipLine();
  checkIo();
  renameDrive(index, answer);

  DriveParams entry = driveParams(index);
  askField16(entry, DriveField::cylinders, "Cylinders (Enter 0 for ");
  askField16(entry, DriveField::rwc, "rwc (Enter 0 for ");
  askField16(entry, DriveField::wpc, "wpc (Enter 0 for ");
  // The keep test is made on the 16-bit answer, before the cut to 8 bits.
  std::uint16_t heads = askNumber("Heads (Enter 0 for ", getByte(entry, DriveField::heads));
  if (heads != 0) setByte(entry, DriveField::heads, static_cast<std::uint8_t>(heads & 0xFF));

  endLine();
  checkIo();
}

void editMenu() {
  for (;;) {
    listDrives();
    writeTextChecked("Enter Number to change or (S)ave, (Q)uit: ");
    char key = readKey();
    checkIo();
    // Input that has ended can never choose: quit without saving rather than
    // show the menu for ever.
    if (readKeyMetEnd()) {
      endLine();
      checkIo();
      endProcess(1);
    }
    skipLine();
    checkIo();
    key = upperCase(key);
    if (key == 'Q') endProcess(1);
    if (key >= '0' && key <= '7') editDrive(static_cast<std::uint8_t>(key - '0'));
    if (key == 'S') return;
  }
}
