/*
 * Prints the drive table as text rows, reading the DataStore at the time of the call, so edits
 * already made show up. The small write helpers call checkIo straight after their output, so a
 * failed write is noticed at that piece and not at the end of the row.
 */
#include "drives/listing.h"

#include "console/failure.h"
#include "console/output.h"
#include "drives/tables.h"

namespace {

void writeLabel(const char* label) {
  writeText(label);
  checkIo();
}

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
  writeLabel(": ");
  // Writes the full 16-byte slot, including the last byte, which setDriveName never changes.
  writeFixedText(driveName(index), DriveNames::slotSize);
  checkIo();
  writeLabel(" Cyl:");
  writeValue(getField16(entry, DriveField::cylinders), 5);
  writeLabel(" rwc:");
  writeValue(getField16(entry, DriveField::rwc), 5);
  writeLabel(" wpc:");
  writeValue(getField16(entry, DriveField::wpc), 5);
  writeLabel(" ?1:0x");
  writeHexByte(getByte(entry, DriveField::opaque1));
  writeLabel(" ?2:0x");
  writeHexByte(getByte(entry, DriveField::opaque2));
  writeLabel(" hds:");
  writeValue(getByte(entry, DriveField::heads), 2);
  writeLabel(" ?3:0x");
  writeHexByte(getByte(entry, DriveField::opaque3));
  endLine();
  checkIo();
}

}  // namespace

void listDrives() {
  for (std::uint8_t index = 0; index < DriveTable::shown; ++index) listDrive(index);
  endLine();
  checkIo();
}
