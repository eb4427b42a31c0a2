/*
 * Scans the drive tables of a loaded image and appends what it finds to the load's findings. Both
 * scans measure against storeFill, so they must run once the load has set it.
 */
#include "drives/table_findings.h"

#include "drives/tables.h"

namespace {

// The regions' ends, in the order in which they lie.
constexpr std::uint32_t kRegionEnds[] = {
    DriveTable::first + DriveTable::shown * DriveTable::entrySize,
    DriveNames::first + DriveTable::shown* DriveNames::slotSize,
    driveEditEnd(DriveTable::edited - 1),
};

}  // namespace

void findShortData(LoadFindings& findings) {
  for (std::uint8_t region = 0; region < 3; ++region) {
    // The ends are exclusive and ascend (1806, 37834, 44192), so the first one beyond storeFill
    // marks the earliest region cut short. With storeFill 37800, region 0 passes and region 1 is
    // reported with offset 37800.
    if (imageFile.storeFill >= kRegionEnds[region]) continue;
    Finding finding{};
    finding.kind = FindingKind::shortData;
    finding.region = region;
    finding.offset = imageFile.storeFill;
    addFinding(findings, finding);
    return;
  }
}

namespace {

bool isControlByte(std::uint8_t byte) { return (byte >= 1 && byte <= 31) || byte == 127; }

// The first control byte of the length bytes from first on, up to the end of
// the data: beyond it no byte is the image's.
void findInText(LoadFindings& findings, std::uint8_t entry, std::uint8_t region,
                std::uint32_t first, std::uint32_t length) {
  // With storeFill 37700, only the first ten bytes of the slot at 37690 are looked at; a text that
  // starts at or beyond storeFill gives an empty loop.
  std::uint32_t end = first + length < imageFile.storeFill ? first + length : imageFile.storeFill;
  for (std::uint32_t at = first; at < end; ++at) {
    if (!isControlByte(imageFile.DataStore[at])) continue;
    Finding finding{};
    finding.kind = FindingKind::controlByte;
    finding.byte = imageFile.DataStore[at];
    finding.region = region;
    finding.entry = entry;
    finding.position = static_cast<std::uint8_t>(at - first);
    addFinding(findings, finding);
    return;
  }
}

}  // namespace

void findControlBytes(LoadFindings& findings) {
  for (std::uint8_t entry = 0; entry < DriveTable::shown; ++entry) {
    findInText(findings, entry, kNamesRegion, DriveNames::first + DriveNames::slotSize * entry,
               DriveNames::slotSize);
    // The menu tables end at entry 7, so entry 8 has only its name scanned.
    if (entry < DriveTable::edited) {
      findInText(findings, entry, kMenuTextsRegion, MenuEntryTable::offset[entry],
                 MenuEntryTable::length[entry]);
    }
  }
}

void findTableFindings(LoadFindings& findings) {
  findShortData(findings);
  findControlBytes(findings);
}
