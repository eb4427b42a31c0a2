// The edit menu: shows the listing and a prompt until the user saves (S) or
// quits (Q, status 1, nothing saved); the digits 0 to 7 run the dialogue that
// renames that drive type, rewrites its menu text and changes its numbers.
// Every answer changes the DataStore at once. The end of input at the menu
// quits too.
#pragma once

#include <cstdint>

// Returns when the user chooses save.
void editMenu();

// The dialogue for entry index (0 to 7).
void editDrive(std::uint8_t index);
