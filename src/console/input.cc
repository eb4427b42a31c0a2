/*
 * Turns standard input into keys, lines and numbers. The readers look at bytes through peekByte,
 * which calls refill only when position has caught up with filled, and they consume a byte by
 * advancing position. With a failure already pending they take nothing. A refused read looks to
 * them like the end of input, and only the pending failure tells the two apart.
 */
#include "console/input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/failure.h"
#include "console/repeat.h"

namespace {

char buffer[kInputBufferSize];
unsigned filled = 0;
unsigned position = 0;
bool lastKeyMetEnd = false;

// One read request for up to 256 bytes. A refused read records its failure
// and leaves the buffer empty, so the caller goes on as at the end of input.
void refill() {
  position = 0;
  filled = 0;
  // position and filled are equal by now, so peekByte reports the end of input without a read
  // request.
  if (pendingFailure != 0) return;
  ssize_t received;
  do {
    received = read(0, buffer, sizeof buffer);
  } while (received < 0 && repeatRequest(0, POLLIN));
  if (received < 0) {
    recordSystemFailure(errno);
    return;
  }
  filled = static_cast<unsigned>(received);
}

// The next unread byte (refilling when the buffer is empty), or -1 at the end
// of input.
int peekByte() {
  if (position == filled) refill();
  if (position == filled) return -1;
  // The cast keeps bytes 128 to 255 positive, so that none is mistaken for the -1 of the end of
  // input.
  return static_cast<unsigned char>(buffer[position]);
}

// -1 does not count as a blank, so the loop over leading blanks stops at the end of input.
bool isBlank(int c) { return c >= 0 && c <= 32; }

}  // namespace

void resetConsoleInput() {
  filled = 0;
  position = 0;
  lastKeyMetEnd = false;
}

char readKey() {
  lastKeyMetEnd = false;
  if (pendingFailure != 0) return 0;
  int c = peekByte();
  if (c < 0) {
    lastKeyMetEnd = true;
    return kEndOfInputChar;
  }
  ++position;
  return static_cast<char>(c);
}

bool readKeyMetEnd() { return lastKeyMetEnd; }

void skipLine() {
  if (pendingFailure != 0) return;
  for (;;) {
    int b = peekByte();
    if (b < 0) return;
    ++position;
    if (b == '\n') return;
    // A carriage return that is the last byte received waits for the next
    // input to see whether a line feed belongs to it.
    int next = peekByte();
    if (next < 0) return;
    if (b == '\r') {
      if (next == '\n') ++position;
      return;
    }
  }
}

Text readLine(unsigned maxLength) {
  Text text;
  if (pendingFailure != 0) return text;
  if (maxLength > 255) maxLength = 255;
  while (text.length < maxLength) {
    int c = peekByte();
    if (c < 0 || c == '\n' || c == '\r') break;
    ++position;
    text.bytes[text.length++] = static_cast<char>(c);
  }
  return text;
}

std::uint32_t readNumber() {
  if (pendingFailure != 0) return 0;
  int c = peekByte();
  while (isBlank(c)) {
    ++position;
    c = peekByte();
  }
  if (c < 0) return 0;

  char numeral[255];
  unsigned length = 0;
  // The blank that ends the numeral is only peeked at and stays in the input, so a skipLine after
  // the number still finds the line end.
  while (length < sizeof numeral && c >= 0 && !isBlank(c)) {
    numeral[length++] = static_cast<char>(c);
    ++position;
    c = peekByte();
  }
  std::uint32_t value = 0;
  if (!convertNumeral(numeral, length, value)) {
    // A read refused in the middle of the numeral has already recorded its own code, which is
    // kept.
    if (pendingFailure == 0) pendingFailure = kInvalidNumber;
    return 0;
  }
  return value;
}

// value is written only on success. "$1F" selects base 16 and gives 1 * 16 + 15 = 31.
bool convertNumeral(const char* numeral, unsigned length, std::uint32_t& value) {
  unsigned i = 0;
  if (i < length && numeral[i] == '-') return false;
  if (i < length && numeral[i] == '+') ++i;

  // A 0 that no x follows is an ordinary digit, so "010" is ten.
  std::uint32_t base = 10;
  if (i < length) {
    char c = numeral[i];
    if (c == '$' || c == 'x' || c == 'X') {
      base = 16;
      ++i;
    } else if (c == '%') {
      base = 2;
      ++i;
    } else if (c == '&') {
      base = 8;
      ++i;
    } else if (c == '0' && i + 1 < length && (numeral[i + 1] == 'x' || numeral[i + 1] == 'X')) {
      base = 16;
      i += 2;
    }
  }
  // Refuses an empty numeral and a sign or prefix alone, such as "+", "$" or "0x".
  if (i == length) return false;

  std::uint64_t result = 0;
  for (; i < length; ++i) {
    char c = numeral[i];
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else {
      return false;
    }
    // Letters are decoded whatever the base, so this test is what refuses "A" in decimal or "2"
    // after "%".
    if (digit >= base) return false;
    result = result * base + digit;
    // Tested after every digit, so the next step starts from at most 32 bits and cannot overflow
    // the 64 of result. "4294967295" passes and "4294967296" is refused.
    if (result > 0xFFFFFFFFu) return false;
  }
  value = static_cast<std::uint32_t>(result);
  return true;
}

char upperCase(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  return c;
}
