// The two information requests a user of a command-line tool tries first:
// --help (or -h) and --version. Any other first argument is an image name.
#pragma once

// When the first argument is exactly "--help", "-h" or "--version", shows the
// usage or the version on standard output and ends the process with status 0
// (a failed write ends it with 101, as any failed write does). Otherwise
// returns, having touched nothing.
void answerInformationRequest(int argc, char** argv);
