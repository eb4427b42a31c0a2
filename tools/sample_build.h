// drivetab-sample-image: the bytes of a sample image, or of a plain S-record
// file of the same data, worked out from the options alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sample_layout.h"

// The data length of every S2 record, in order (none for a record size of 0
// without --records).
std::vector<std::uint32_t> recordLengths(const Options& options);

// The whole file: the image, or with --plain the plain S-record text.
std::string buildFile(const Options& options, const std::vector<std::uint32_t>& lengths);
