#!/usr/bin/env bash
# The tree check. First the layers: the program's folders under src/ are
# layers, app above drives above image above console, and a file may include
# headers of its own layer and of the layers below it, never of one above.
# For every file under src/L/, each #include "X/..." is ranked (app 3,
# drives 2, image 1, console 0) and refused where X ranks above L; so is a
# folder or an include that is no layer at all.
#
# Then the frames: a failure under the recovery point jumps back to it over
# the frames of the work without running their destructors, so nothing under
# src/ may need one. Refused are a C++ library header other than those the
# program uses (array, cerrno, climits, cstddef, cstdint, cstdio, cstdlib,
# cstring, span, string_view, type_traits; the C system headers, whose names
# end in .h, such as <sys/stat.h> or <setjmp.h>, stay allowed); std::string,
# std::vector, std::unique_ptr, std::shared_ptr and std::function outside
# comments; a user-declared destructor (~Name(...)); and a struct, class or
# union whose file does not assert beside it that it is trivially
# destructible. The compiler holds the assertion; this check holds that it
# is there.
#
# Tests, fuzz targets, benchmarks and tools may include any layer and use any
# type, and are not checked.
#
# Usage: check_layers.sh [ROOT]   (ROOT: the tree to check; by default the
# one this script belongs to). Exits 0 when the tree keeps both rules, 1 with
# one line for each place that breaks one otherwise, 2 when ROOT holds no
# src/.
set -euo pipefail

root=${1:-"$(dirname "$0")/.."}
if [[ ! -d $root/src ]]; then
  echo "check_layers: $root has no src/ to check" >&2
  exit 2
fi

declare -A rank=([app]=3 [drives]=2 [image]=1 [console]=0)

status=0
sources=(--include='*.h' --include='*.cc' --include='*.c')

# Every folder of sources under src/ is a layer.
while IFS= read -r -d '' file; do
  relative=${file#"$root"/}
  layer=${relative#src/}
  layer=${layer%%/*}
  if [[ -z ${rank[$layer]+known} ]]; then
    echo "$relative: src/$layer/ is no layer (app, drives, image, console)"
    status=1
  fi
done < <(find "$root/src" -mindepth 2 -type f \( -name '*.h' -o -name '*.cc' -o -name '*.c' \) -print0 | sort -z)

# Every include of a header by a path with a folder in it, as FILE:LINE:TEXT.
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)/'
while IFS= read -r match; do
  match=${match#"$root"/}
  relative=${match%%:*}
  match=${match#*:}
  line=${match%%:*}
  layer=${relative#src/}
  layer=${layer%%/*}
  [[ -n ${rank[$layer]+known} ]] || continue
  [[ ${match#*:} =~ $include ]]
  target=${BASH_REMATCH[1]}
  if [[ -z ${rank[$target]+known} ]]; then
    echo "$relative:$line: includes $target/, which is no layer"
    status=1
  elif ((rank[$target] > rank[$layer])); then
    echo "$relative:$line: $layer/ includes $target/, a layer above it"
    status=1
  fi
done < <(grep -rnE "${sources[@]}" "$include" "$root/src" | sort || true)

if ((status != 0)); then
  echo "check_layers: the includes above point up the layers (app -> drives -> image -> console)" >&2
fi

# The frames: every place under src/ that would leave something for a
# destructor, as FILE:LINE: what, with why.
why='a failure jumps over the frames below the recovery point without running destructors'
allowed=' array cerrno climits cstddef cstdint cstdio cstdlib cstring span string_view type_traits '
library='^[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]+)>'
owning='std::(string|vector|unique_ptr|shared_ptr|function)([^_]|$)'
destructor='~([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*\('
definition='^[[:space:]]*(struct|class|union)[[:space:]]+([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*(final[[:space:]]*)?(:[^;{]*)?\{'
frames=0
while IFS= read -r match; do
  match=${match#"$root"/}
  place=${match%%:*}
  match=${match#*:}
  place=$place:${match%%:*}
  text=${match#*:}
  code=${text%%//*}
  if [[ $code =~ $library ]]; then
    [[ ${BASH_REMATCH[1]} == *.h || $allowed == *" ${BASH_REMATCH[1]} "* ]] && continue
    echo "$place: includes <${BASH_REMATCH[1]}>, a C++ library header the program does not use: $why"
  elif [[ $code =~ $owning ]]; then
    echo "$place: std::${BASH_REMATCH[1]} frees what it holds in its destructor: $why"
  elif [[ $code =~ $destructor ]]; then
    echo "$place: declares a destructor (~${BASH_REMATCH[1]}): $why"
  elif [[ $code =~ $definition ]]; then
    name=${BASH_REMATCH[2]}
    grep -qF "static_assert(std::is_trivially_destructible_v<$name>);" "$root/${place%%:*}" && continue
    echo "$place: ${BASH_REMATCH[1]} $name has no static_assert(std::is_trivially_destructible_v<$name>) beside it: $why"
  else
    continue
  fi
  frames=1
done < <(grep -rnE "${sources[@]}" -e "$library" -e "$owning" -e "$destructor" -e "$definition" \
  "$root/src" | sort -t: -k1,1 -k2,2n || true)

if ((frames != 0)); then
  echo "check_layers: the lines above leave something for a destructor that a failure never runs" >&2
  status=1
fi
exit "$status"
