#!/usr/bin/env bash
# The layer check: the program's folders under src/ are layers, app above
# drives above image above console, and a file may include headers of its own
# layer and of the layers below it, never of one above. For every file under
# src/L/, each #include "X/..." is ranked (app 3, drives 2, image 1,
# console 0) and refused where X ranks above L; so is a folder or an include
# that is no layer at all. Tests, fuzz targets, benchmarks and tools may
# include any layer and are not checked.
#
# Usage: check_layers.sh [ROOT]   (ROOT: the tree to check; by default the
# one this script belongs to). Exits 0 when every include points down or
# sideways, 1 with one line per upward include otherwise, 2 when ROOT holds
# no src/.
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
exit "$status"
