// The two information requests a user of a command-line tool tries first:
// --help (or -h) and --version.
#pragma once

#include "app/command_line.h"

// For the mode help or version, shows the usage or the version on standard
// output and ends the process with status 0 (a failed write ends it with 101,
// as any failed write does). Otherwise returns, having touched nothing.
void answerInformationRequest(RunMode mode);
