/*
 * Passes JSON pieces to the console primitives and checks after each, so a failure in the member
 * text leaves before its value is begun.
 */
#include "console/json_members.h"

#include "console/failure.h"
#include "console/json_text.h"
#include "console/output.h"

void putJson(std::string_view text) {
  writeText(text);
  checkIo();
}

void putJsonNumber(std::string_view member, std::uint64_t value) {
  putJson(member);
  writeJsonNumber(value);
  checkIo();
}

void putJsonBytes(std::string_view member, const void* bytes, std::size_t count) {
  putJson(member);
  writeJsonString(bytes, count);
  checkIo();
}
