// The drive listing: one row per entry 0 to 8 (index, name, cylinders, rwc,
// wpc, the opaque bytes in hex and the heads), then an empty line.
#pragma once

void listDrives();
