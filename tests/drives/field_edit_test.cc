/*
 * Checks drive table edits given as N:FIELD=VALUE, in two stages: parseFieldEdit turns the
 * argument into a FieldEdit or names a problem, and applyFieldEdit writes a parsed edit into the
 * global imageFile.DataStore. The parsing tests compare the FieldEdit or the reason text and touch
 * no store. The storing tests share that one store, so each run refills it through fillStore
 * before it edits, then compares bytes at fixed offsets or against a copy taken earlier.
 */
#include "drives/field_edit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "drives/menu.h"
#include "drives/tables.h"
#include "image/image.h"
#include "support/capture.h"

namespace {

// An argument that must parse, with the whole FieldEdit expected from it. A text field expects
// number 0 and a number field an empty text, so the half that a field does not use must be defined
// as well.
struct Valid {
  std::string argument;
  std::uint8_t index;
  EditedField field;
  std::uint16_t number;
  std::string text;
};

TEST(FieldEdit, TakesEveryFieldAndEveryNumeralOfTheDialogue) {
  const Valid cases[] = {
      {"3:cyl=615", 3, EditedField::cylinders, 615, ""},
      {"3:cylinders=615", 3, EditedField::cylinders, 615, ""},
      {"0:rwc=$1F", 0, EditedField::rwc, 31, ""},
      {"0:rwc=$1f", 0, EditedField::rwc, 31, ""},
      {"0:rwc=x10", 0, EditedField::rwc, 16, ""},
      {"0:rwc=0X10", 0, EditedField::rwc, 16, ""},
      {"0:rwc=+$10", 0, EditedField::rwc, 16, ""},
      {"7:wpc=0x1f", 7, EditedField::wpc, 31, ""},
      {"7:wpc=X1F", 7, EditedField::wpc, 31, ""},
      {"1:heads=%101", 1, EditedField::heads, 5, ""},
      {"2:cyl=&17", 2, EditedField::cylinders, 15, ""},
      {"4:cyl=+5", 4, EditedField::cylinders, 5, ""},
      {"4:cyl=000123", 4, EditedField::cylinders, 123, ""},
      {"5:cyl=0", 5, EditedField::cylinders, 0, ""},
      {"6:rwc=65535", 6, EditedField::rwc, 65535, ""},
      {"6:wpc=0xFFFF", 6, EditedField::wpc, 65535, ""},
      {"3:heads=255", 3, EditedField::heads, 255, ""},
      {"3:heads=0", 3, EditedField::heads, 0, ""},
      {"3:name=X", 3, EditedField::name, 0, "X"},
      // The value is the rest of the argument, commas and "=" included.
      {"3:name=a,b=c:d", 3, EditedField::name, 0, "a,b=c:d"},
      {"3:name= ", 3, EditedField::name, 0, " "},
      {"3:name=Fifteen bytes!!", 3, EditedField::name, 0, "Fifteen bytes!!"},
      {"3:name=Caf\xc3\xa9", 3, EditedField::name, 0, "Caf\xc3\xa9"},
      {"3:name=\x80\xff", 3, EditedField::name, 0, "\x80\xff"},
      {"0:menu=" + std::string(22, 'm'), 0, EditedField::menu, 0, std::string(22, 'm')},
      {"1:menu=" + std::string(19, 'm'), 1, EditedField::menu, 0, std::string(19, 'm')},
      {"6:menu=" + std::string(32, 'm'), 6, EditedField::menu, 0, std::string(32, 'm')},
      {"7:menu=x", 7, EditedField::menu, 0, "x"},
  };
  // The numeral cases pair a prefix with its base: $1F gives 31, %101 gives 5 and &17 gives 15,
  // while the leading zeros of 000123 do not make it octal. The menu cases sit exactly at the
  // limit of their entry: 22 bytes for entry 0, 19 for entry 1 and 32 for entry 6.
  for (const Valid& c : cases) {
    FieldEdit edit;
    // Stops at the first argument refused, since the fields compared below mean nothing without a
    // successful parse.
    ASSERT_EQ(FieldEditProblem::none, parseFieldEdit(c.argument, edit)) << c.argument;
    EXPECT_EQ(c.index, edit.index) << c.argument;
    EXPECT_EQ(c.field, edit.field) << c.argument;
    EXPECT_EQ(c.number, edit.number) << c.argument;
    EXPECT_EQ(c.text, std::string(edit.text, edit.length)) << c.argument;
  }
}

// The cases also fix which problem wins. "3:" lacks the "=" and is noValue, but "3:=5" has one and
// fails on its empty field name. 65536 is read and found outOfRange, while 4294967296, one more
// than 32 bits hold, already counts as notANumber.
TEST(FieldEdit, RefusesWhatItCannotStoreWithTheReason) {
  struct Case {
    std::string argument;
    FieldEditProblem problem;
    std::string reason;
  };
  const std::string badEntry = "not N:FIELD=VALUE with N one digit from 0 to 7";
  // The reason names the field and its own range, so this text fits only the cyl cases; a
  // notANumber case for heads would need another.
  const std::string cylNumber =
      "cyl takes a number from 0 to 65535: decimal, or hex after $ or 0x, binary after %, "
      "octal after &";
  const std::string unknownField =
      "FIELD is one of name, menu, cyl (or cylinders), rwc, wpc and heads";
  const Case cases[] = {
      {"8:cyl=5", FieldEditProblem::badEntry, badEntry},
      {"9:name=x", FieldEditProblem::badEntry, badEntry},
      {"3x:cyl=5", FieldEditProblem::badEntry, badEntry},
      {"10:cyl=5", FieldEditProblem::badEntry, badEntry},
      {"3cyl=5", FieldEditProblem::badEntry, badEntry},
      {"-1:cyl=5", FieldEditProblem::badEntry, badEntry},
      {"", FieldEditProblem::badEntry, badEntry},
      {"3", FieldEditProblem::badEntry, badEntry},
      {"3:", FieldEditProblem::noValue, "not N:FIELD=VALUE: no \"=\" after the field"},
      {"3:cyl", FieldEditProblem::noValue, "not N:FIELD=VALUE: no \"=\" after the field"},
      {"3:cylinder=5", FieldEditProblem::unknownField, unknownField},
      {"3:cylindersx=5", FieldEditProblem::unknownField, unknownField},
      {"3:CYL=5", FieldEditProblem::unknownField, unknownField},
      {"3:=5", FieldEditProblem::unknownField, unknownField},
      {"3:cyl=", FieldEditProblem::emptyValue, "the value is empty"},
      {"3:name=", FieldEditProblem::emptyValue, "the value is empty"},
      {"3:menu=", FieldEditProblem::emptyValue, "the value is empty"},
      {"3:cyl=abc", FieldEditProblem::notANumber, cylNumber},
      {"3:cyl=-5", FieldEditProblem::notANumber, cylNumber},
      {"3:cyl=-0", FieldEditProblem::notANumber, cylNumber},
      {"3:cyl= 5", FieldEditProblem::notANumber, cylNumber},
      {"3:cyl=5 ", FieldEditProblem::notANumber, cylNumber},
      {"3:cyl=12x", FieldEditProblem::notANumber, cylNumber},
      {"3:cyl=0x", FieldEditProblem::notANumber, cylNumber},
      {"3:cyl=%2", FieldEditProblem::notANumber, cylNumber},
      {"3:cyl=4294967296", FieldEditProblem::notANumber, cylNumber},
      {"3:cyl=65536", FieldEditProblem::outOfRange, "cyl takes 0 to 65535"},
      {"3:rwc=70000", FieldEditProblem::outOfRange, "rwc takes 0 to 65535"},
      {"3:wpc=0x10000", FieldEditProblem::outOfRange, "wpc takes 0 to 65535"},
      {"3:heads=256", FieldEditProblem::outOfRange, "heads takes 0 to 255"},
      {"3:heads=$100", FieldEditProblem::outOfRange, "heads takes 0 to 255"},
      {"3:name=Sixteen bytes!!!", FieldEditProblem::tooLong, "a name takes 1 to 15 bytes"},
      // Fourteen bytes and a two-byte character: cut to 15, it would end
      // inside the character.
      {"3:name=Fourteen bytes\xc3\xa9", FieldEditProblem::tooLong, "a name takes 1 to 15 bytes"},
      {"0:menu=" + std::string(23, 'm'), FieldEditProblem::tooLong,
       "the menu text of entry 0 takes at most 22 bytes"},
      {"1:menu=" + std::string(20, 'm'), FieldEditProblem::tooLong,
       "the menu text of entry 1 takes at most 19 bytes"},
      {"6:menu=" + std::string(33, 'm'), FieldEditProblem::tooLong,
       "the menu text of entry 6 takes at most 32 bytes"},
      {"3:name=a\tb", FieldEditProblem::controlByte,
       "a name takes no control bytes (1 to 31, 127)"},
      {"3:name=\x1f", FieldEditProblem::controlByte,
       "a name takes no control bytes (1 to 31, 127)"},
      {"3:name=\x7f", FieldEditProblem::controlByte,
       "a name takes no control bytes (1 to 31, 127)"},
      {std::string("3:name=a\0b", 10), FieldEditProblem::controlByte,
       "a name takes no control bytes (1 to 31, 127)"},
      {"3:menu=x\n", FieldEditProblem::controlByte,
       "a menu text takes no control bytes (1 to 31, 127)"},
  };
  for (const Case& c : cases) {
    FieldEdit edit;
    FieldEditProblem problem = parseFieldEdit(c.argument, edit);
    EXPECT_EQ(c.problem, problem) << c.argument;
    // The reason is built from the edit as well as the problem: "the menu text of entry 1 takes at
    // most 19 bytes" needs the index and the field. parseFieldEdit must therefore fill in what it
    // has read before it refuses the rest.
    EXPECT_EQ(c.reason, describeFieldEditProblem(problem, edit).view()) << c.argument;
  }
}

// A DataStore of recognisable bytes, as a loaded image holds them.
void fillStore() {
  // Because 7 is odd, the pattern runs through all 256 byte values before it repeats, so
  // neighbouring bytes differ and a write that lands a few bytes off shows.
  for (std::uint32_t i = 0; i < kDataStoreSize; ++i) {
    imageFile.DataStore[i] = static_cast<std::uint8_t>(i * 7 + 1);
  }
  // Marks the data as reaching the end of the store; driveEditable goes by this count.
  imageFile.storeFill = kDataStoreSize;
}

// Parses an argument that must be valid. Used inside the applyFieldEdit call, it leaves the
// argument string alive until the edit is stored, even if the edit's text points into it. The
// check is an EXPECT because a gtest ASSERT cannot return from a function that yields a value.
FieldEdit parsed(const std::string& argument) {
  FieldEdit edit;
  EXPECT_EQ(FieldEditProblem::none, parseFieldEdit(argument, edit)) << argument;
  return edit;
}

TEST(FieldEdit, StoresNumbersWholeAndZeroToo) {
  runReturning([] {
    fillStore();
    for (const char* argument : {"3:cyl=0x1234", "3:rwc=0", "3:wpc=65535", "3:heads=200"}) {
      applyFieldEdit(parsed(argument));
    }
    // Entry 3 begins at 1716 + 30 = 1746. The offset is written out rather than taken from
    // driveParams, so a table that moved would fail here.
    const std::uint8_t* entry = imageFile.DataStore + 1716 + 10 * 3;
    // High byte first: cylinders, rwc and wpc. The zero for rwc must really be stored, not taken
    // as "keep the old value".
    const std::uint8_t expected[] = {0x12, 0x34, 0x00, 0x00, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(expected, entry, sizeof expected));
    EXPECT_EQ(200, entry[8]);
    // The opaque bytes keep what they held.
    EXPECT_EQ(static_cast<std::uint8_t>((1716 + 36) * 7 + 1), entry[6]);
    // Byte 9 of the entry is store byte 1755, filled with (1755 * 7 + 1) mod 256 = 254.
    EXPECT_EQ(static_cast<std::uint8_t>((1716 + 39) * 7 + 1), entry[9]);
  });
}

TEST(FieldEdit, ANameAndAMenuTextOfOneValueGiveTheDialoguesRename) {
  for (const char* name : {"X", "Talon HX-42", "Fifteen bytes!!"}) {
    // Declared outside both runs, so the dialogue's result outlasts the refill of the store before
    // the second run.
    std::uint8_t dialogue[kDataStoreSize];
    runReturning(
        [&] {
          fillStore();
          editDrive(3);
          std::memcpy(dialogue, imageFile.DataStore, kDataStoreSize);
        },
        std::string(name) + "\n0\n0\n0\n0\n");
    // The four 0 answers must have left the numbers alone, unlike rwc=0 in an argument: these two
    // edits write no number, yet the whole store has to match.
    runReturning([&] {
      fillStore();
      applyFieldEdit(parsed(std::string("3:name=") + name));
      applyFieldEdit(parsed(std::string("3:menu=") + name));
      EXPECT_EQ(0, std::memcmp(dialogue, imageFile.DataStore, kDataStoreSize)) << name;
    });
  }
}

TEST(FieldEdit, ANameLeavesTheMenuTextAndAMenuTextTheName) {
  runReturning([] {
    fillStore();
    std::uint8_t before[kDataStoreSize];
    std::memcpy(before, imageFile.DataStore, kDataStoreSize);
    applyFieldEdit(parsed("5:name=Quessa"));
    applyFieldEdit(parsed("6:menu=Six"));
    for (std::uint32_t i = 0; i < kDataStoreSize; ++i) {
      // Name 5 covers bytes 37770 to 37784. The sixteenth byte of its slot, 37785, lies outside
      // the range and so must keep its old value.
      bool inName = i >= 37690 + 16 * 5 && i < 37690 + 16 * 5 + 15;
      bool inMenu = i >= 44126 && i < 44126 + 32;
      if (!inName && !inMenu) {
        ASSERT_EQ(before[i], imageFile.DataStore[i]) << i;
      }
    }
    // Short texts are padded with blanks to the full field, 6 + 9 = 15 bytes here and 3 + 29 = 32
    // below, so nothing of a longer old text remains.
    EXPECT_EQ("Quessa         ", std::string(reinterpret_cast<char*>(driveName(5)), 15));
    EXPECT_EQ("Six" + std::string(29, ' '), std::string(reinterpret_cast<char*>(menuText(6)), 32));
  });
}

}  // namespace
