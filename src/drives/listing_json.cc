#include "drives/listing_json.h"

#include "console/json_text.h"
#include "console/output.h"
#include "drives/tables.h"

namespace {

void writeDriveJson(std::uint8_t index) {
  DriveParams entry = driveParams(index);
  putJsonNumber("{\"index\":", index);
  putJsonBytes(",\"name\":", driveName(index), DriveNames::slotSize);
  putJsonNumber(",\"cylinders\":", getField16(entry, DriveField::cylinders));
  putJsonNumber(",\"rwc\":", getField16(entry, DriveField::rwc));
  putJsonNumber(",\"wpc\":", getField16(entry, DriveField::wpc));
  putJsonNumber(",\"opaque1\":", getByte(entry, DriveField::opaque1));
  putJsonNumber(",\"opaque2\":", getByte(entry, DriveField::opaque2));
  putJsonNumber(",\"heads\":", getByte(entry, DriveField::heads));
  putJsonNumber(",\"opaque3\":", getByte(entry, DriveField::opaque3));
  if (index < DriveTable::edited) {
    putJsonBytes(",\"menu\":", menuText(index), MenuEntryTable::length[index]);
  } else {
    writeTextChecked(",\"menu\":null");
  }
  writeTextChecked(driveEditable(index) ? ",\"editable\":true}" : ",\"editable\":false}");
}

}  // namespace

void writeDrivesJson() {
  writeTextChecked("\"drives\":[");
  for (std::uint8_t index = 0; index < DriveTable::shown; ++index) {
    if (index != 0) writeTextChecked(",");
    writeDriveJson(index);
  }
  writeTextChecked("]");
}
