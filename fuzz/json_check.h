// For the fuzz targets: whether a text is one JSON value (RFC 8259), as
// --list --json and --check --json must write for every image.
#pragma once

#include <string_view>

// The whole of text is one JSON value, blanks around it allowed.
bool isJsonValue(std::string_view text);
