// Whether the image's data reach the regions where the drive table lies: the
// DriveParams of entries 0 to 8, their name slots and the eight menu texts.
// Beyond the data every byte reads as 0 and no edit reaches a saved file.
#pragma once

#include "image/findings.h"

// Adds one shortData finding for the first region that the data do not hold
// whole, if any.
void findShortData(LoadFindings& findings);
