/*
 * Captures what writeCheckObject and writeListObject print and compares it with literal JSON.
 * everyKind builds the findings and kEveryKindJson holds their encoding, so the two must change
 * together and keep the same order. The check and failure tests use them with outcomes from loaded
 * and failed; the list test instead writes sample bytes straight into the global imageFile, from
 * which writeListObject takes its texts and drives.
 */
#include "app/image_json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image/image.h"
#include "support/capture.h"

namespace {

ImageOutcome loaded() { return ImageOutcome{0, "", {}, false}; }

// atOffset only says that the error has a place. The offset itself is not set here and has to be
// in the findings passed beside the outcome.
ImageOutcome failed(int status, const char* what, bool atOffset) {
  ImageOutcome outcome{status, "", {}, atOffset};
  assignText(outcome.what, what);
  return outcome;
}

Finding finding(FindingKind kind, std::uint64_t offset) {
  Finding f{};
  f.kind = kind;
  f.offset = offset;
  return f;
}

// One finding of every kind, as a load of an odd image might leave them.
LoadFindings everyKind() {
  LoadFindings findings{};
  // With the early stop at 4000 this gives left_out 1000.
  findings.fileSize = 5000;
  Finding checksum = finding(FindingKind::checksum, 1046);
  checksum.record = 3;
  checksum.byte = 61;
  checksum.expected = 60;
  addFinding(findings, checksum);
  Finding unknown = finding(FindingKind::unknownRecord, 2000);
  unknown.byte = '"';
  addFinding(findings, unknown);
  Finding count = finding(FindingKind::countWithoutData, 2004);
  count.record = 4;
  count.byte = 2;
  addFinding(findings, count);
  const FindingKind texts[] = {FindingKind::textCut, FindingKind::textPadded,
                               FindingKind::textRepeated, FindingKind::textAfterData,
                               FindingKind::textMissing};
  for (FindingKind kind : texts) {
    // A missing record has no place in the file, and its JSON has no offset member.
    Finding text = finding(kind, kind == FindingKind::textMissing ? 0 : 2100);
    text.recordType = kind == FindingKind::textPadded ? '5' : '4';
    // Set for all five kinds, but only text_cut and text_padded print it, next to the 18 or 8
    // characters kept.
    text.characters = 20;
    addFinding(findings, text);
  }
  Finding stop = finding(FindingKind::earlyStop, 4000);
  stop.byte = 13;
  addFinding(findings, stop);
  // Here the offset is an amount of data, printed as data_bytes, and region 2 comes out as
  // menu_texts.
  Finding shortData = finding(FindingKind::shortData, 1000);
  shortData.region = 2;
  addFinding(findings, shortData);
  Finding controlName = finding(FindingKind::controlByte, 0);
  controlName.region = kNamesRegion;
  controlName.entry = 8;
  controlName.position = 15;
  controlName.byte = 0x1B;
  addFinding(findings, controlName);
  // The copy keeps kind and offset, and the other members set above are overwritten. This second
  // control byte brings finding_count to 12.
  Finding controlMenu = controlName;
  controlMenu.region = kMenuTextsRegion;
  controlMenu.entry = 0;
  controlMenu.position = 0;
  controlMenu.byte = 0x7F;
  addFinding(findings, controlMenu);
  return findings;
}

// everyKind's findings as JSON, in their order.
const std::string kEveryKindJson =
    "["
    "{\"kind\":\"checksum\",\"offset\":1046,\"record\":3,\"found\":61,\"expected\":60},"
    "{\"kind\":\"unknown_record\",\"offset\":2000,\"type\":\"\\\"\"},"
    "{\"kind\":\"count_without_data\",\"offset\":2004,\"record\":4,\"count\":2},"
    "{\"kind\":\"text_cut\",\"offset\":2100,\"record_type\":\"S4\",\"characters\":20,"
    "\"kept\":18},"
    "{\"kind\":\"text_padded\",\"offset\":2100,\"record_type\":\"S5\",\"characters\":20,"
    "\"kept\":8},"
    "{\"kind\":\"text_repeated\",\"offset\":2100,\"record_type\":\"S4\"},"
    "{\"kind\":\"text_after_data\",\"offset\":2100,\"record_type\":\"S4\"},"
    "{\"kind\":\"text_missing\",\"record_type\":\"S4\"},"
    "{\"kind\":\"early_stop\",\"offset\":4000,\"byte\":13,\"left_out\":1000},"
    "{\"kind\":\"short_data\",\"data_bytes\":1000,\"before\":\"menu_texts\"},"
    "{\"kind\":\"control_byte\",\"entry\":8,\"text\":\"name\",\"position\":15,"
    "\"byte\":27},"
    "{\"kind\":\"control_byte\",\"entry\":0,\"text\":\"menu\",\"position\":0,"
    "\"byte\":127}"
    "],\"finding_count\":12";

TEST(ImageJson, ACheckObjectHoldsEveryFindingInItsShape) {
  LoadFindings findings = everyKind();
  Captured run = runCaptured([&] { writeCheckObject("odd.img", loaded(), findings); });
  EXPECT_EQ("{\"format\":1,\"image\":\"odd.img\",\"findings\":" + kEveryKindJson + "}\n",
            run.output);
}

TEST(ImageJson, AFailedImageHasItsErrorAndTheWarningsBeforeIt) {
  LoadFindings findings = everyKind();
  // Puts the 4321 for the error's offset member into the findings; the message text is passed
  // separately.
  noteLoadEnd(findings, LoadEnd::illegalHex, 4321, 'g');
  // The list object repeats the first two findings under warnings; a check object has no such
  // member. The second image has neither findings nor an offset, so its error ends after the
  // message.
  Captured run = runCaptured([&] {
    writeListObject("a\"b.img", failed(65, "byte 4321: illegal hex character \"g\"", true),
                    findings);
    writeCheckObject("gone.img", failed(2, "No such file or directory", false), LoadFindings{});
  });
  EXPECT_EQ(
      "{\"format\":1,\"image\":\"a\\\"b.img\",\"warnings\":["
      "{\"kind\":\"checksum\",\"offset\":1046,\"record\":3,\"found\":61,\"expected\":60},"
      "{\"kind\":\"unknown_record\",\"offset\":2000,\"type\":\"\\\"\"}"
      "],\"findings\":" +
          kEveryKindJson +
          ",\"error\":{\"status\":65,\"message\":\"byte 4321: illegal hex character "
          "\\\"g\\\"\",\"offset\":4321}}\n"
          "{\"format\":1,\"image\":\"gone.img\",\"findings\":[],\"finding_count\":0,"
          "\"error\":{\"status\":2,\"message\":\"No such file or directory\"}}\n",
      run.output);
}

TEST(ImageJson, AListObjectHoldsTheTextsWholeAndEveryDrive) {
  Captured run = runCaptured([] {
    // The explicit length of 18 (8 + 4 + 6) carries the NUL and everything after it along.
    std::memcpy(imageFile.DateText, "12/03/91\0\x01\x7f\xff 14:07", 18);
    std::memcpy(imageFile.VersionText, "V2.31.07", 8);
    imageFile.storeFill = 44192;
    std::memcpy(imageFile.DataStore + 37690, "Orbis 20\0\0\0\0\0\0\0\0", 16);
    // High byte first: 0x0264 is 2 * 256 + 100 = 612, the cylinders of drive 0. Its other numbers
    // are expected as 0, so the store must hold zeros there.
    imageFile.DataStore[1716] = 0x02;
    imageFile.DataStore[1717] = 0x64;
    writeListObject("karvo.7700", loaded(), LoadFindings{});
  });
  // head stops where the menu text of drive 0 opens, so that text is not compared.
  const std::string head =
      "{\"format\":1,\"image\":\"karvo.7700\",\"date\":\"12/03/91\\u0000\\u0001\\u007f\\u00ff "
      "14:07\",\"version\":\"V2.31.07\",\"drives\":[{\"index\":0,\"name\":\"Orbis "
      "20\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\\u0000\",\"cylinders\":612,\"rwc\":0,"
      "\"wpc\":0,\"opaque1\":0,\"opaque2\":0,\"heads\":0,\"opaque3\":0,\"menu\":\"";
  ASSERT_EQ(head, run.output.substr(0, head.size()));
  const std::string tail =
      "\"heads\":0,\"opaque3\":0,\"menu\":null,\"editable\":false}],\"warnings\":[],"
      "\"findings\":[],\"finding_count\":0}\n";
  // Ends the test on a shorter output, for which the subtraction below would wrap round and make
  // substr throw.
  ASSERT_GE(run.output.size(), tail.size());
  EXPECT_EQ(tail, run.output.substr(run.output.size() - tail.size()));
  std::size_t objects = 0;
  // ++at steps past the start of the match just found; without it find would return the same one
  // for ever.
  for (std::size_t at = 0; (at = run.output.find("{\"index\":", at)) != std::string::npos; ++at) {
    ++objects;
  }
  EXPECT_EQ(9u, objects);
  EXPECT_EQ(8u, [&] {
    std::size_t editable = 0;
    for (std::size_t at = 0; (at = run.output.find("\"editable\":true", at)) != std::string::npos;
         ++at) {
      ++editable;
    }
    return editable;
  }());
}

}  // namespace
