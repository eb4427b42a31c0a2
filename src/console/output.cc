#include "console/output.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

#include "console/failure.h"
#include "console/hex_tables.h"
#include "console/write_pieces.h"

namespace {

char buffer[kOutputBufferSize];
unsigned held = 0;
int terminalState = -1;  // -1 not yet asked, 0 no, 1 yes
bool midLine = false;    // the last byte appended was not a line feed

void append(const char* bytes, std::size_t count) {
  while (count > 0) {
    // Tested on each round because the write-out below can fail; the rest of the text is then
    // dropped.
    if (pendingFailure != 0) return;
    if (held == kOutputBufferSize) {
      writeOutConsole();
      continue;
    }
    // With 250 bytes held and 10 to add, 6 are copied, the next round writes out the full buffer,
    // and the last 4 start it anew.
    std::size_t room = kOutputBufferSize - held;
    std::size_t n = count < room ? count : room;
    std::memcpy(buffer + held, bytes, n);
    held += static_cast<unsigned>(n);
    // n is at least 1 here, so held - 1 is the last byte copied.
    midLine = buffer[held - 1] != '\n';
    bytes += n;
    count -= n;
  }
}

// Every operation is a whole output statement on a terminal: writing out
// after each one shows the user each prompt before the program waits.
void finishOperation() {
  if (held != 0 && pendingFailure == 0 && outputIsTerminal()) writeOutConsole();
}

void appendBlanks(unsigned count) {
  static constexpr char kBlanks[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  while (count > 0) {
    unsigned n = count < sizeof kBlanks ? count : static_cast<unsigned>(sizeof kBlanks);
    append(kBlanks, n);
    count -= n;
  }
}

}  // namespace

bool outputIsTerminal() {
  if (terminalState < 0) terminalState = isatty(1) ? 1 : 0;
  return terminalState == 1;
}

void writeOutConsole() {
  if (held == 0) return;
  // The write-out also runs for the common end, whatever failure it reports.
  std::uint16_t pending = pendingFailure;
  // The older failure is set aside because, left in place, it would hide whether this write
  // failed.
  FailureCause pendingWas = pendingCause;
  pendingFailure = 0;
  pendingCause = {0, false};
  iovec piece = {buffer, held};
  writePieces(1, &piece, 1);
  // Emptied even after a refusal, so that a later write-out does not send the same bytes again.
  held = 0;
  // Whatever the system's error, a failed write-out is code 101.
  if (pendingFailure != 0) {
    // The new failure replaces an older one. systemError stays as the write left it, for
    // describeFailure.
    pendingFailure = kWriteFailure;
    pendingCause.standardOutput = true;
  } else {
    pendingFailure = pending;
    pendingCause = pendingWas;
  }
}

bool outputAtLineStart() { return !midLine; }

void resetConsoleOutput() {
  held = 0;
  terminalState = -1;
  midLine = false;
}

void writeText(std::string_view text) {
  if (pendingFailure != 0) return;
  append(text.data(), text.size());
  finishOperation();
}

[[gnu::noinline]] void writeTextChecked(std::string_view text) {
  writeText(text);
  checkIo();
}

void writeChar(char c) {
  if (pendingFailure != 0) return;
  append(&c, 1);
  finishOperation();
}

void writeNumber(std::uint32_t value, unsigned width) {
  if (pendingFailure != 0) return;
  // Ten places hold the largest value, 4294967295. They fill from the right, since the lowest
  // digit comes first: 42 in width 5 puts "4" and "2" in places 8 and 9, then three blanks go out
  // before them.
  char digits[10];
  unsigned count = 0;
  do {
    digits[9 - count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (width > count) appendBlanks(width - count);
  append(digits + 10 - count, count);
  finishOperation();
}

void writeFixedText(const void* field, unsigned capacity) {
  if (pendingFailure != 0) return;
  const char* bytes = static_cast<const char*>(field);
  // A field filled to its capacity has no NUL, so the search must stop there.
  const void* nul = std::memchr(bytes, 0, capacity);
  std::size_t length = nul ? static_cast<const char*>(nul) - bytes : capacity;
  append(bytes, length);
  finishOperation();
}

void endLine() { writeChar('\n'); }

Text hexDigits(std::uint32_t value, unsigned count) {
  Text text;
  if (count > 255) count = 255;
  text.length = static_cast<std::uint8_t>(count);
  // Works back from the last digit; once value is used up the remaining places get "0", so 0x1F
  // with count 4 gives "001F".
  for (unsigned i = count; i-- > 0;) {
    text.bytes[i] = kHexDigitChars[value & 0xF];
    value >>= 4;
  }
  return text;
}
