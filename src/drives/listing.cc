/*
 * Prints the drive table as text, reading the DataStore afresh on each call, so the listing that
 * editMenu shows after an edit already has the new values. A row goes out piece by piece, and
 * checkIo runs after each plain write, before the next piece.
 */
#include "drives/listing.h"

#include "console/failure.h"
#include "console/output.h"
#include "drives/tables.h"

namespace {

void writeValue(std::uint32_t value, unsigned width) {
  writeNumber(value, width);
  checkIo();
}

void writeHexByte(std::uint8_t byte) {
  writeText(hexDigits(byte, 2).view());
  checkIo();
}

void listDrive(std::uint8_t index) {
  DriveParams entry = driveParams(index);
  writeValue(index, 0);
  writeTextChecked(": ");
  writeFixedText(driveName(index), DriveNames::slotSize);
  checkIo();
  writeTextChecked(" Cyl:");
  // Width 5 holds the largest 16-bit value, 65535, so these columns line up.
  writeValue(getField16(entry, DriveField::cylinders), 5);
  writeTextChecked(" rwc:");
  writeValue(getField16(entry, DriveField::rwc), 5);
  writeTextChecked(" wpc:");
  writeValue(getField16(entry, DriveField::wpc), 5);
  writeTextChecked(" ?1:0x");
  writeHexByte(getByte(entry, DriveField::opaque1));
  writeTextChecked(" ?2:0x");
  writeHexByte(getByte(entry, DriveField::opaque2));
  writeTextChecked(" hds:");
  writeValue(getByte(entry, DriveField::heads), 2);
  writeTextChecked(" ?3:0x");
  writeHexByte(getByte(entry, DriveField::opaque3));
  endLine();
  checkIo();
}

}  // namespace

void listDrives() {
  // Entry 8 is listed too, though the menu edits only 0 to 7.
  for (std::uint8_t index = 0; index < DriveTable::shown; ++index) listDrive(index);
  endLine();
  checkIo();
}
