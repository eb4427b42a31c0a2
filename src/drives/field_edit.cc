#include "drives/field_edit.h"

#include "console/input.h"
#include "drives/tables.h"

namespace {

// A name's position is its EditedField value: fieldName and parseFieldEdit cast between the two,
// so this order must match the enum.
constexpr std::string_view kFieldNames[kEditedFieldCount] = {"name", "menu", "cyl",
                                                             "rwc",  "wpc",  "heads"};

std::uint32_t largestValue(EditedField field) { return field == EditedField::heads ? 255 : 65535; }

// The menu limit differs by entry, 22 bytes for entry 0 and 32 for entry 6, so edit.index must be
// set, and below 8, before this is called.
unsigned longestText(const FieldEdit& edit) {
  return edit.field == EditedField::name ? DriveNames::written : MenuEntryTable::length[edit.index];
}

// Takes an unsigned char because bytes 128 to 255 would be negative in a signed char and count as
// less than 32.
bool isControlByte(unsigned char c) { return c < 32 || c == 127; }

FieldEditProblem parseNumber(std::string_view value, FieldEdit& edit) {
  std::uint32_t number = 0;
  if (!convertNumeral(value.data(), static_cast<unsigned>(value.size()), number)) {
    return FieldEditProblem::notANumber;
  }
  // Tested on the 32-bit number, before the cast below could wrap it: 65536 would become 0 and
  // pass.
  if (number > largestValue(edit.field)) return FieldEditProblem::outOfRange;
  edit.number = static_cast<std::uint16_t>(number);
  return FieldEditProblem::none;
}

FieldEditProblem parseText(std::string_view value, FieldEdit& edit) {
  // This test also keeps the copy below inside edit.text, as no entry's limit exceeds
  // kMaxMenuTextLength.
  if (value.size() > longestText(edit)) return FieldEditProblem::tooLong;
  for (char c : value) {
    // Checked for the whole value before anything is copied, so a refused text leaves length 0 in
    // edit.
    if (isControlByte(static_cast<unsigned char>(c))) return FieldEditProblem::controlByte;
  }
  edit.length = static_cast<std::uint8_t>(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) edit.text[i] = value[i];
  return FieldEditProblem::none;
}

}  // namespace

std::string_view fieldName(EditedField field) { return kFieldNames[static_cast<unsigned>(field)]; }

FieldEditProblem parseFieldEdit(std::string_view argument, FieldEdit& edit) {
  edit = {};
  if (argument.size() < 2 || argument[0] < '0' || argument[0] > '7' || argument[1] != ':') {
    return FieldEditProblem::badEntry;
  }
  edit.index = static_cast<std::uint8_t>(argument[0] - '0');
  argument.remove_prefix(2);
  std::size_t equals = argument.find('=');
  if (equals == std::string_view::npos) return FieldEditProblem::noValue;
  // Made apart rather than by substr, whose range check would link the C++
  // runtime's exception machinery into the program.
  std::string_view name(argument.data(), equals);
  std::string_view value(argument.data() + equals + 1, argument.size() - equals - 1);
  // The cylinders' field also goes by its word written out.
  if (name == "cylinders") name = fieldName(EditedField::cylinders);
  unsigned field = 0;
  while (field < kEditedFieldCount && kFieldNames[field] != name) ++field;
  if (field == kEditedFieldCount) return FieldEditProblem::unknownField;
  edit.field = static_cast<EditedField>(field);
  if (value.empty()) return FieldEditProblem::emptyValue;
  return isNumberField(edit.field) ? parseNumber(value, edit) : parseText(value, edit);
}

Text describeFieldEditProblem(FieldEditProblem problem, const FieldEdit& edit) {
  Text text;
  switch (problem) {
    case FieldEditProblem::none:
      break;
    case FieldEditProblem::badEntry:
      assignText(text, "not N:FIELD=VALUE with N one digit from 0 to 7");
      break;
    case FieldEditProblem::noValue:
      assignText(text, "not N:FIELD=VALUE: no \"=\" after the field");
      break;
    case FieldEditProblem::unknownField:
      assignText(text, "FIELD is one of name, menu, cyl (or cylinders), rwc, wpc and heads");
      break;
    case FieldEditProblem::emptyValue:
      assignText(text, "the value is empty");
      break;
    case FieldEditProblem::notANumber:
      assignText(text, fieldName(edit.field));
      appendText(text, " takes a number from 0 to ");
      appendDecimal(text, largestValue(edit.field));
      appendText(text, ": decimal, or hex after $ or 0x, binary after %, octal after &");
      break;
    case FieldEditProblem::outOfRange:
      assignText(text, fieldName(edit.field));
      appendText(text, " takes 0 to ");
      appendDecimal(text, largestValue(edit.field));
      break;
    case FieldEditProblem::tooLong:
      if (edit.field == EditedField::name) {
        assignText(text, "a name takes 1 to 15 bytes");
      } else {
        assignText(text, "the menu text of entry ");
        appendDecimal(text, edit.index);
        appendText(text, " takes at most ");
        appendDecimal(text, longestText(edit));
        appendText(text, " bytes");
      }
      break;
    case FieldEditProblem::controlByte:
      assignText(text, edit.field == EditedField::name ? "a name" : "a menu text");
      appendText(text, " takes no control bytes (1 to 31, 127)");
      break;
  }
  return text;
}

namespace {

// The DriveParams field that a number field edits (not for name and menu).
DriveField numberFieldOf(EditedField field) {
  switch (field) {
    case EditedField::cylinders:
      return DriveField::cylinders;
    case EditedField::rwc:
      return DriveField::rwc;
    case EditedField::wpc:
      return DriveField::wpc;
    default:
      return DriveField::heads;
  }
}

}  // namespace

void applyFieldEdit(const FieldEdit& edit) {
  DriveParams entry = driveParams(edit.index);
  switch (edit.field) {
    case EditedField::name:
      return setDriveName(edit.index, edit.text, edit.length);
    case EditedField::menu:
      return setMenuText(edit.index, edit.text, edit.length);
    case EditedField::heads:
      return setByte(entry, DriveField::heads, static_cast<std::uint8_t>(edit.number));
    default:
      return setField16(entry, numberFieldOf(edit.field), edit.number);
  }
}

bool isNumberField(EditedField field) {
  return field != EditedField::name && field != EditedField::menu;
}

std::span<const std::uint8_t> editedBytes(std::uint8_t index, EditedField field) {
  switch (field) {
    case EditedField::name:
      return {driveName(index), DriveNames::written};
    case EditedField::menu:
      return {menuText(index), MenuEntryTable::length[index]};
    default:
      return {driveParams(index).bytes + static_cast<unsigned>(numberFieldOf(field)),
              field == EditedField::heads ? 1u : 2u};
  }
}

std::uint16_t fieldNumber(std::uint8_t index, EditedField field) {
  DriveParams entry = driveParams(index);
  if (field == EditedField::heads) return getByte(entry, DriveField::heads);
  return getField16(entry, numberFieldOf(field));
}
