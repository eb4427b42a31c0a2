// One field of a drive entry set from the command line, "N:FIELD=VALUE":
// the rules of the edit without the dialogue. N is one digit from 0 to 7;
// FIELD is name, menu, cyl (or cylinders), rwc, wpc or heads; VALUE is the
// rest of the argument. A number is a numeral of the dialogue (convertNumeral:
// an optional "+", then decimal, hex after "$", "x", "X", "0x" or "0X" with
// letters in either case, binary after "%", octal after "&"), with no blanks,
// checked against its range instead of cut to it, and 0 stores 0. A name
// takes 1 to 15 bytes and a menu text at most its entry's length, each padded
// with blanks as the dialogue pads them, and neither may hold a control byte
// (1 to 31, 127; an argument holds no NUL); bytes 128 to 255 are taken as
// they are. A text that is too long is refused, never cut.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "console/text.h"

enum class EditedField : std::uint8_t { name, menu, cylinders, rwc, wpc, heads };
constexpr unsigned kEditedFieldCount = 6;

// The longest menu text.
constexpr unsigned kMaxMenuTextLength = 32;

struct FieldEdit {
  std::uint8_t index;  // the entry, 0 to 7
  EditedField field;
  std::uint16_t number;  // the value of cylinders, rwc, wpc or heads
  std::uint8_t length;   // the bytes of a name or menu text
  char text[kMaxMenuTextLength];
};
static_assert(std::is_trivially_destructible_v<FieldEdit>);

enum class FieldEditProblem : std::uint8_t {
  none,
  badEntry,      // not one digit from 0 to 7 and a ":"
  noValue,       // no "=" after the field
  unknownField,  // not one of the six fields
  emptyValue,
  notANumber,
  outOfRange,
  tooLong,
  controlByte,
};

// The field's own name on the command line ("cyl" for cylinders).
std::string_view fieldName(EditedField field);

// Takes argument apart into edit; none when it is a valid edit. Whatever the
// problem, edit holds the parts that were read before it.
FieldEditProblem parseFieldEdit(std::string_view argument, FieldEdit& edit);

// What is wrong, in words, for the message that names the argument.
Text describeFieldEditProblem(FieldEditProblem problem, const FieldEdit& edit);

// Writes a valid edit into the DataStore through the drive table views.
void applyFieldEdit(const FieldEdit& edit);

// The DataStore bytes that an edit of field writes in entry index (0 to 7):
// a name's first 15 bytes, a menu text at its entry's length, or a number's
// one or two bytes.
std::span<const std::uint8_t> editedBytes(std::uint8_t index, EditedField field);

// Whether field holds a number (cylinders, rwc, wpc, heads) rather than a text.
bool isNumberField(EditedField field);

// The number that field of entry index holds, as the listing shows it.
std::uint16_t fieldNumber(std::uint8_t index, EditedField field);
