/*
 * Decides by recursive descent whether a text is one JSON value. Parser keeps a position that only
 * moves forward; value chooses by the next character and calls sequence for objects and arrays,
 * which calls value again for what they hold. A rule that does not fit returns false, and no
 * caller then tries another reading, so the first misfit ends the whole check.
 */
#include "json_check.h"

namespace {

struct Parser {
  std::string_view text;
  std::size_t at = 0;
  unsigned depth = 0;

  bool more() const { return at < text.size(); }
  // The end of the text reads as NUL, which no rule accepts, so callers can look without asking
  // more() first.
  char peek() const { return more() ? text[at] : '\0'; }

  void skipBlanks() {
    while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at;
  }

  bool take(char c) {
    if (peek() != c) return false;
    ++at;
    return true;
  }

  bool literal(std::string_view word) {
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }

  static bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  bool string() {
    if (!take('"')) return false;
    while (more()) {
      // Unsigned, so that bytes from 0x80 up do not compare as negative and fail the control
      // character test below.
      unsigned char c = static_cast<unsigned char>(text[at++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (!more()) return false;
      char e = text[at++];
      if (e == 'u') {
        for (int i = 0; i < 4; ++i) {
          if (!more() || !isHex(text[at++])) return false;
        }
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }

  bool digits() {
    std::size_t from = at;
    while (peek() >= '0' && peek() <= '9') ++at;
    return at > from;
  }

  bool number() {
    take('-');
    if (take('0')) {
      // A leading zero stands alone: 0 and -0.5 pass, 01 does not.
      if (peek() >= '0' && peek() <= '9') return false;
    } else if (!digits()) {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }

  // Members or elements between open and close, separated by commas.
  bool sequence(char close, bool members) {
    skipBlanks();
    if (take(close)) return true;
    for (;;) {
      skipBlanks();
      if (members) {
        if (!string()) return false;
        skipBlanks();
        if (!take(':')) return false;
      }
      if (!value()) return false;
      skipBlanks();
      if (take(close)) return true;
      // After a comma another element must follow: in [1,] value meets the bracket, tries it as a
      // number and fails.
      if (!take(',')) return false;
    }
  }

  bool value() {
    skipBlanks();
    // Bounds the recursion: 64 nested arrays pass, but a number inside the innermost is level 65
    // and fails.
    if (++depth > 64) return false;
    bool valid;
    switch (peek()) {
      case '{':
        ++at;
        valid = sequence('}', true);
        break;
      case '[':
        ++at;
        valid = sequence(']', false);
        break;
      case '"':
        valid = string();
        break;
      case 't':
        valid = literal("true");
        break;
      case 'f':
        valid = literal("false");
        break;
      case 'n':
        valid = literal("null");
        break;
      default:
        valid = number();
    }
    --depth;
    return valid;
  }
};

}  // namespace

bool isJsonValue(std::string_view text) {
  Parser parser{text};
  if (!parser.value()) return false;
  parser.skipBlanks();
  return !parser.more();
}
