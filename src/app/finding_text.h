// What the load passed over and how it failed, in words: one line each, for
// --check's report and the messages on standard error. Offsets are the image
// file's ("byte 1046"), records S2 records counted from 1 ("record 3").
#pragma once

#include "console/text.h"
#include "image/findings.h"

// "byte 1046, record 3: checksum 3D, expected 3C", and the like.
Text describeFinding(const Finding& finding, const LoadFindings& findings);

// The load's own failure (an illegal hex character, an early end of the file,
// too many records or data bytes, no memory for the trailer) in words with its
// offset: "byte 1580: illegal hex character "g"". Only where the load failed:
// findings.failureStatus is not 0.
Text describeLoadFailure(const LoadFindings& findings);

// A byte as a message shows it: "g" in quotation marks where it is printable
// and not one itself, else 0x0A.
void appendShownByte(Text& text, std::uint8_t byte);
