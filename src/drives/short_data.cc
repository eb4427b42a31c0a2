/*
 * Compares the end of the stored data with three ascending region ends and reports the first one
 * not reached.
 */
#include "drives/short_data.h"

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
    // Ends are exclusive: region 0 ends at 1716 + 9 * 10 = 1806, so a storeFill of 1806 holds it
    // whole.
    if (imageFile.storeFill >= kRegionEnds[region]) continue;
    Finding finding{};
    finding.kind = FindingKind::shortData;
    finding.region = region;
    finding.offset = imageFile.storeFill;
    addFinding(findings, finding);
    return;
  }
}
