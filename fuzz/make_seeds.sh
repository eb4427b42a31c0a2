#!/bin/sh
# Writes the seed corpora of the fuzz targets with the sample image generator:
#   make_seeds.sh GENERATOR DIRECTORY
# DIRECTORY/reader holds image files, DIRECTORY/run whole-run inputs (a flags
# byte, the answers' length in two bytes, little-endian, the answers, then the
# image; see fuzz_run.cc).
set -eu
generator=$1
out=$2
rm -rf "$out/reader" "$out/run"
mkdir -p "$out/reader" "$out/run"

image() {  # image NAME [GENERATOR OPTIONS...]
  name=$1
  shift
  "$generator" "$@" "$out/reader/$name" </dev/null
}

image default
image small --data-bytes 300 --record-size 16
image empty-data --data-bytes 0
image full-store --data-bytes 65536 --record-size 252
image record-count-00 --data-bytes 2000 --record-size 252
image record-count-01 --records 3 --record-size 253
image record-count-03 --records 3 --record-size 255
image record-size-0 --records 4 --record-size 0
image too-many-records --records 1001 --record-size 1
image bad-checksums --data-bytes 500 --bad-checksum 1 --bad-checksum 3
image no-s8 --data-bytes 400 --no-s8
image long-date --data-bytes 100 --date-count 0 --version-count 0
image short-texts --data-bytes 100 --date-count 5 --version-count 3
image no-texts --data-bytes 100 --no-date --no-version
image texts-late --data-bytes 640 --s4-after 3 --s5-after 3
image lower-case-count --data-bytes 100 --s8-count 0a
image bare-trailer --data-bytes 100 --trailer-bytes 0
image long-trailer --data-bytes 100 --trailer-bytes 3000
image s-header --data-bytes 100 --header-fill 83
image plain --data-bytes 200 --plain
# Headers whose first bytes make fuzz_reader load them again with the records
# just before the read buffer's refill (see fuzz_reader.cc).
image refill-default --header-fill 0
image refill-small --header-fill 8 --data-bytes 300 --record-size 16
image refill-count-00 --header-fill 16 --data-bytes 2000 --record-size 252
image refill-trailer --header-fill 24 --data-bytes 100 --trailer-bytes 3000
image refill-texts --header-fill 40 --data-bytes 640 --s4-after 3 --s5-after 3
image refill-no-s8 --header-fill 200 --data-bytes 400 --no-s8
image refill-bad-checksums --header-fill 248 --data-bytes 500 --bad-checksum 1
head -c 700 "$out/reader/default" >"$out/reader/cut-in-record"
head -c 512 "$out/reader/default" >"$out/reader/header-only"
head -c 100 "$out/reader/default" >"$out/reader/short-header"

# run NAME FLAGS ANSWERS IMAGE: one whole-run input (ANSWERS as printf text).
run() {
  answers=$(mktemp)
  printf "$3" >"$answers"
  length=$(wc -c <"$answers")
  {
    printf "\\$(printf %03o "$2")"
    printf "\\$(printf %03o $((length % 256)))\\$(printf %03o $((length / 256)))"
    cat "$answers" "$out/reader/$4"
  } >"$out/run/$1"
  rm -f "$answers"
}

run save 0 'S\n' default
run quit 0 'q\n' default
run end-at-menu 0 '' default
run edit-and-save 0 '3\nNew Name\n615\n0\n$1F\n4\nS\n' default
run keep-everything 0 '0\n\n0\n0\n0\n0\ns\n' default
run crlf 0 '7\r\nA name longer than fifteen characters and fifty more bytes\r\n%%101\r\n&17\r\n0x1f\r\n300\r\nS\r\n' default
run negative-number 0 '1\nx\n-5\n' default
run too-large-number 0 '2\nname\n4294967296\n' default
run other-keys 0 '8\n9\n\n\nS\n' default
run replace 1 '6\n\001\033\177name\n65537\n70000\n 42 \n256\nS\n' default
run ends-in-dialogue 0 '5\nNam' default
run small-image 0 '0\nabc\n1\n2\n3\n4\nS\n' small
run no-s8 0 'S\n' no-s8
run bad-checksums 0 'S\n' bad-checksums
run full-store 1 '4\n\n%%1111\n&777\nx7f\n+9\nS\n' full-store
