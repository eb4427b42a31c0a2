/*
 * Decides whether the loaded image may be saved and words the reason if not. Both steps read the
 * shared imageFile, so a refusal must be described before that state is reset or another image
 * loaded.
 */
#include "app/save_refusal.h"

#include "app/finding_text.h"
#include "drives/tables.h"
#include "image/image.h"

SaveRefusal saveRefusal(bool earlyStopCounts) {
  // An early stop explains data that end short of an edit: it is named first.
  if (earlyStopCounts && stoppedEarly(imageFile.findings)) {
    return SaveRefusal::earlyStop;
  }
  // Also reached after an early stop when earlyStopCounts is false; then the edits alone decide.
  return editsBeyondData() ? SaveRefusal::editsBeyondData : SaveRefusal::none;
}

Text describeSaveRefusal(SaveRefusal refusal) {
  Text text;
  const LoadFindings& findings = imageFile.findings;
  switch (refusal) {
    case SaveRefusal::none:
      break;
    case SaveRefusal::editsBeyondData:
      appendText(text, "the edits write up to data byte ");
      // editsEnd lies one past the last byte written: 1200 is shown as data byte 1199.
      appendDecimal(text, imageFile.editsEnd - 1);
      appendText(text, ", but the image's data end after ");
      appendDecimal(text, imageFile.storeFill);
      appendText(text, " bytes");
      break;
    case SaveRefusal::earlyStop:
      appendText(text, "the records stop at byte ");
      appendDecimal(text, findings.endOffset);
      appendText(text, " (");
      appendShownByte(text, findings.endByte);
      appendText(text, "), and the save would lose the ");
      // The stopping byte itself counts as lost: a stop at 4200 in a file of 5000 bytes gives 800.
      appendDecimal(text, findings.fileSize - findings.endOffset);
      appendText(text, " bytes from there on");
      break;
  }
  return text;
}
