/*
 * Writes the drive entries as nested JSON: the array opens inside the caller's object, one object
 * per entry opens inside the array, and each is closed before its parent goes on. Values come from
 * the DataStore at the time of the call.
 */
#include "drives/listing_json.h"

#include "console/json_text.h"
#include "drives/tables.h"

namespace {

void writeDriveJson(std::uint8_t index) {
  DriveParams entry = driveParams(index);
  JsonList object = openJsonObject();
  putJsonNumber(object, "index", index);
  putJsonBytes(object, "name", driveName(index), DriveNames::slotSize);
  putJsonNumber(object, "cylinders", getField16(entry, DriveField::cylinders));
  putJsonNumber(object, "rwc", getField16(entry, DriveField::rwc));
  putJsonNumber(object, "wpc", getField16(entry, DriveField::wpc));
  putJsonNumber(object, "opaque1", getByte(entry, DriveField::opaque1));
  putJsonNumber(object, "opaque2", getByte(entry, DriveField::opaque2));
  putJsonNumber(object, "heads", getByte(entry, DriveField::heads));
  putJsonNumber(object, "opaque3", getByte(entry, DriveField::opaque3));
  // MenuEntryTable has eight items, so entry 8 must not index it; the null keeps the member in
  // every object.
  if (index < DriveTable::edited) {
    putJsonBytes(object, "menu", menuText(index), MenuEntryTable::length[index]);
  } else {
    putJsonNull(object, "menu");
  }
  // May be false below entry 8 too: entry 0 needs storeFill of at least 43945 + 22 = 43967.
  putJsonBool(object, "editable", driveEditable(index));
  closeJsonObject();
}

}  // namespace

void writeDrivesJson(JsonList& object) {
  beginJsonMember(object, "drives");
  JsonList drives = openJsonArray();
  for (std::uint8_t index = 0; index < DriveTable::shown; ++index) {
    beginJsonElement(drives);
    writeDriveJson(index);
  }
  closeJsonArray();
}
