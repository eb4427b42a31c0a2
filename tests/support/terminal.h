// For unit tests: a pseudo-terminal in raw mode that stands for the user's
// terminal on standard output, and a reader of what reached its other side.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

struct Terminal {
  int master = -1;
  int slave = -1;  // put this on standard output
};

// A terminal, or one with master -1 when the system has no pseudo-terminals.
inline Terminal openTerminal() {
  Terminal terminal;
  terminal.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal.master >= 0 && grantpt(terminal.master) == 0 && unlockpt(terminal.master) == 0) {
    terminal.slave = open(ptsname(terminal.master), O_RDWR | O_NOCTTY);
  }
  if (terminal.slave < 0) {
    if (terminal.master >= 0) close(terminal.master);
    terminal.master = -1;
    return terminal;
  }
  // Raw: line feeds reach the other side unchanged.
  termios mode;
  tcgetattr(terminal.slave, &mode);
  cfmakeraw(&mode);
  tcsetattr(terminal.slave, TCSANOW, &mode);
  return terminal;
}

// What the terminal shows: reads until the text ends with ending, or until
// nothing more arrives for two seconds (then the test sees what came).
inline std::string readTerminal(const Terminal& terminal, std::string_view ending) {
  std::string shown;
  while (shown.size() < ending.size() ||
         std::string_view(shown).substr(shown.size() - ending.size()) != ending) {
    pollfd ready{terminal.master, POLLIN, 0};
    if (poll(&ready, 1, 2000) <= 0) break;
    char chunk[512];
    ssize_t n = read(terminal.master, chunk, sizeof chunk);
    if (n <= 0) break;
    shown.append(chunk, static_cast<std::size_t>(n));
  }
  return shown;
}

inline void closeTerminal(Terminal& terminal) {
  close(terminal.slave);
  close(terminal.master);
}
