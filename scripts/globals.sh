#!/usr/bin/env bash
# Lists the program's mutable state of static storage, as the object files
# hold it: every variable the compiler placed in a writable data section
# (namespace scope, class statics and statics inside functions alike, each
# once, named with the first object file that holds it), and
# the installers in src/ that put a run's object in such a variable for a
# while. Reads the core library of a build:
#
#   scripts/globals.sh [BUILD_DIR]       (default: build)
#
# Prints one line per variable and per installer, then the two counts.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
library="$build/libkestra_core.a"
if [ ! -f "$library" ]; then
  echo "scripts/globals.sh: $library not found; build first" >&2
  exit 2
fi
# Writable sections: .data, .bss and their per-symbol variants; never the
# relocated read-only data, the exception tables' personality references or
# the guards of function statics (they belong to a variable listed anyway).
variables=$(objdump -t "$library" | awk '
  /^[^ ]+\.o:/ { object = $1; sub(/:$/, "", object) }
  $3 == "O" && ($4 ~ /^\.(bss|data)(\.|$)/) && $4 !~ /^\.data\.rel\.ro/ &&
  $NF !~ /^DW\.ref\./ && $NF !~ /^_ZGV/ { print object "\t" $NF }' |
  sort -t$'\t' -k2,2 -u | c++filt | awk -F'\t' '{ printf "variable  %-22s %s\n", $1, $2 }')
installers=$(grep -rhoE '^(class|struct) Use[A-Z][A-Za-z]*|\b(use|install)_[a-z_]+\(' src --include='*.h' |
  sed -E 's/^(class|struct) //; s/\($//' | sort -u | awk '{ printf "installer %s\n", $1 }')
[ -n "$variables" ] && printf '%s\n' "$variables"
[ -n "$installers" ] && printf '%s\n' "$installers"
count() { if [ -z "$1" ]; then echo 0; else printf '%s\n' "$1" | wc -l; fi; }
echo "$(count "$variables") mutable variables of static storage, $(count "$installers") installers"
