/*
 * Shows the loaded image's two fixed-capacity texts and a rule on the console, with a failure
 * check after each write.
 */
#include "app/image_texts.h"

#include "console/failure.h"
#include "console/output.h"
#include "image/image.h"

namespace {

// lead brings the opening quotation mark with it; the closing one is added here, after the field.
void showText(const char* lead, const char* field, unsigned capacity) {
  writeText(lead);
  checkIo();
  writeFixedText(field, capacity);
  checkIo();
  writeChar('"');
  checkIo();
  endLine();
  checkIo();
}

}  // namespace

void showImageTexts() {
  showText("Karvo Date: \"", imageFile.DateText, kDateCapacity);
  showText("Karvo Version: \"", imageFile.VersionText, kVersionCapacity);
  writeText("-------------------------------------------------------------------------------");
  checkIo();
  endLine();
  checkIo();
}
