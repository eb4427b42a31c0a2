// When a save is refused (status 202) rather than made: it would drop an
// edit, or the only copy of what the load could not read.
//   - An edit wrote at or beyond the end of the data that the load stored: no
//     record carries that byte to the saved file.
//   - The load stopped before the end of the file, at a byte other than "S",
//     and the save would replace the file it came from, by its name or
//     through a link that leads to it (for --set: any
//     output, since nobody has looked at the listing first): what follows
//     that byte would be gone.
// Nothing is written then.
#pragma once

#include "console/text.h"

enum class SaveRefusal : unsigned char { none, editsBeyondData, earlyStop };

// Whether the save must be refused, and why. earlyStopCounts: the save would
// lose what follows an early stop (it replaces the loaded file, or the
// caller has shown nobody the listing).
SaveRefusal saveRefusal(bool earlyStopCounts);

// The reason in words: "the edits write up to data byte 44191, but ...".
Text describeSaveRefusal(SaveRefusal refusal);
