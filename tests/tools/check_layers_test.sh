#!/usr/bin/env bash
# The tree check against a scratch copy of the source tree with one line
# planted per case: an include that points up the layers, or into no layer,
# must fail with the file, the line and the two folders named; one that points
# down or sideways, or one in a folder outside src/, must pass. So must what
# would need a destructor under src/ (a C++ library header the program does
# not use, a type that frees what it holds, a destructor, a type without its
# assertion) fail with the file, the line and why, and the like elsewhere
# pass.
#
# Usage: check_layers_test.sh CHECK_LAYERS ROOT
set -euo pipefail

check=$1
root=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# One copy of the tree's sources; each case plants its line in one file and
# puts the file back afterwards.
mkdir -p "$scratch/tree"
cp -R "$root/src" "$scratch/tree/src"

# Appends text to file (relative to the copy) and prints the line's number.
plant() {
  local file=$1 text=$2
  mkdir -p "$(dirname "$scratch/tree/$file")"
  printf '%s\n' "$text" >>"$scratch/tree/$file"
  wc -l <"$scratch/tree/$file" | tr -d ' '
}

# The copy of file as the tree has it, or none where the tree has none.
unplant() {
  local file=$1
  if [[ -e $root/$file && $file == src/* ]]; then
    cp "$root/$file" "$scratch/tree/$file"
  else
    rm -f "$scratch/tree/$file"
  fi
}

# expect STATUS FILE TEXT [MESSAGE]: the check of the tree with TEXT planted in
# FILE ends with STATUS and, where given, prints MESSAGE after "FILE:LINE: ".
expect() {
  local want=$1 file=$2 text=$3 message=${4:-}
  local line output status
  line=$(plant "$file" "$text")
  status=0
  output=$(bash "$check" "$scratch/tree" 2>/dev/null) || status=$?
  unplant "$file"
  if [[ $status != "$want" ]]; then
    fail "'$text' in $file: status $status, expected $want; output: $output"
  elif [[ -n $message && $output != "$file:$line: $message" ]]; then
    fail "'$text' in $file: printed '$output', expected '$file:$line: $message'"
  elif [[ $want == 0 && -n $output ]]; then
    fail "'$text' in $file: passed but printed '$output'"
  fi
}

# The tree as it stands.
status=0
output=$(bash "$check" "$root" 2>&1) || status=$?
[[ $status == 0 && -z $output ]] || fail "the tree itself: status $status: $output"

# Includes up the layers, one for each pair of neighbours and the widest.
expect 1 src/console/output.cc '#include "image/image.h"' 'console/ includes image/, a layer above it'
expect 1 src/image/reader.cc '#include "drives/tables.h"' 'image/ includes drives/, a layer above it'
expect 1 src/drives/menu.h '#include "app/names.h"' 'drives/ includes app/, a layer above it'
expect 1 src/console/text.h '#include "app/main.h"' 'console/ includes app/, a layer above it'
# However the directive is spaced.
expect 1 src/image/image.h '  #  include  "drives/listing.h"' 'image/ includes drives/, a layer above it'
# An include of a folder that is no layer.
expect 1 src/image/image.cc '#include "support/capture.h"' 'includes support/, which is no layer'
# Down the layers and within one, and from outside src/: all allowed.
expect 0 src/app/main.cc '#include "console/output.h"'
expect 0 src/drives/listing.cc '#include "image/image.h"'
expect 0 src/image/reader.cc '#include "image/pieces.h"'
expect 0 src/console/output.cc '#include <app/names.h>'
expect 0 src/console/output.cc '// #include "app/names.h" is named in a comment'
expect 0 tests/console/output_test.cc '#include "app/names.h"'
expect 0 fuzz/harness.cc '#include "app/program_state.h"'

# What a failure's jump over the frames would leave for a destructor: each
# refused with the file, the line and why.
why='a failure jumps over the frames below the recovery point without running destructors'
for header in string functional memory vector experimental/optional; do
  expect 1 src/app/names.cc "#include <$header>" \
    "includes <$header>, a C++ library header the program does not use: $why"
done
expect 1 src/console/text.h '  #  include  <string>' \
  "includes <string>, a C++ library header the program does not use: $why"
for type in string vector unique_ptr shared_ptr function; do
  expect 1 src/image/reader.cc "  std::$type<int> planted;" \
    "std::$type frees what it holds in its destructor: $why"
done
expect 1 src/drives/menu.cc 'std::string planted = "x";  // a name' \
  "std::string frees what it holds in its destructor: $why"
expect 1 src/app/main.cc 'Planted::~Planted() {}' "declares a destructor (~Planted): $why"
expect 1 src/image/image.h '  ~Planted();' "declares a destructor (~Planted): $why"
for kind in 'struct Planted {' 'class Planted final : public Other {' 'union Planted {'; do
  expect 1 src/image/image.h "$kind" \
    "${kind%% *} Planted has no static_assert(std::is_trivially_destructible_v<Planted>) beside it: $why"
done
# The program's own headers, C system headers, string_view, a bitwise not, a
# mention in a comment, an asserted type and the code outside src/: allowed.
for allowed in '#include <type_traits>' '#include <sys/stat.h>' '#include <setjmp.h>' \
  'std::string_view planted;' 'unsigned planted = ~mask & 3;' \
  '// no std::string here, nor ~Planted()' '  struct stat status = {};'; do
  expect 0 src/app/names.cc "$allowed"
done
expect 0 src/image/image.h $'struct Planted {};\nstatic_assert(std::is_trivially_destructible_v<Planted>);'
expect 0 tests/app/names_test.cc '#include <string>'
expect 0 tests/app/names_test.cc 'std::vector<int> planted;'
expect 0 fuzz/harness.cc 'struct Planted { ~Planted(); };'

# A folder of sources that is no layer.
plant src/extra/extra.cc '#include "console/output.h"' >/dev/null
status=0
output=$(bash "$check" "$scratch/tree" 2>/dev/null) || status=$?
unplant src/extra/extra.cc
expected='src/extra/extra.cc: src/extra/ is no layer (app, drives, image, console)'
[[ $status == 1 && $output == "$expected" ]] ||
  fail "a folder that is no layer: status $status, printed '$output', expected '$expected'"

# A root without sources is no tree to check.
mkdir -p "$scratch/empty"
status=0
bash "$check" "$scratch/empty" >/dev/null 2>&1 || status=$?
[[ $status == 2 ]] || fail "a root without src/: status $status, expected 2"

if ((failures > 0)); then
  echo "$failures case(s) of the layer check failed"
  exit 1
fi
echo "the tree check passes the tree and refuses every planted upward include and destructor"
