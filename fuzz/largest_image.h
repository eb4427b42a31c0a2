// For fuzz_run: the largest image that a load takes, as the sample generator
// makes it.
#pragma once

#include <string>

// Every data byte of the store, in S2 records of 252 bytes, then a trailer of
// 300 bytes: the file of drivetab-sample-image --data-bytes 65536
// --record-size 252 --trailer-bytes 300. Made once.
const std::string& largestImage();
