#include "drives/listing_json.h"

#include <string_view>

#include "console/failure.h"
#include "console/json_text.h"
#include "console/output.h"
#include "drives/tables.h"

namespace {

void put(std::string_view text) {
  writeText(text);
  checkIo();
}

void putNumber(std::string_view member, std::uint32_t value) {
  put(member);
  writeJsonNumber(value);
  checkIo();
}

void putBytes(std::string_view member, const std::uint8_t* bytes, unsigned count) {
  put(member);
  writeJsonString(bytes, count);
  checkIo();
}

void writeDriveJson(std::uint8_t index) {
  DriveParams entry = driveParams(index);
  putNumber("{\"index\":", index);
  putBytes(",\"name\":", driveName(index), DriveNames::slotSize);
  putNumber(",\"cylinders\":", getField16(entry, DriveField::cylinders));
  putNumber(",\"rwc\":", getField16(entry, DriveField::rwc));
  putNumber(",\"wpc\":", getField16(entry, DriveField::wpc));
  putNumber(",\"opaque1\":", getByte(entry, DriveField::opaque1));
  putNumber(",\"opaque2\":", getByte(entry, DriveField::opaque2));
  putNumber(",\"heads\":", getByte(entry, DriveField::heads));
  putNumber(",\"opaque3\":", getByte(entry, DriveField::opaque3));
  if (index < DriveTable::edited) {
    putBytes(",\"menu\":", menuText(index), MenuEntryTable::length[index]);
  } else {
    put(",\"menu\":null");
  }
  put(driveEditable(index) ? ",\"editable\":true}" : ",\"editable\":false}");
}

}  // namespace

void writeDrivesJson() {
  put("\"drives\":[");
  for (std::uint8_t index = 0; index < DriveTable::shown; ++index) {
    if (index != 0) put(",");
    writeDriveJson(index);
  }
  put("]");
}
