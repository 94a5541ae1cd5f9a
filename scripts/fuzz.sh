#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs one of them:
#
#   scripts/fuzz.sh NAME SECONDS     e.g. scripts/fuzz.sh squish 600
#   scripts/fuzz.sh --list           the names
#
# The run starts from the seeds and regression cases in fuzz/corpus/NAME
# (only read) and keeps what it finds new in build-fuzz/corpus/NAME. A crash,
# leak, timeout or oversized allocation stops it with a non-zero status and
# leaves the input in build-fuzz/findings/NAME/.
set -euo pipefail
cd "$(dirname "$0")/.."
names=(config farea maxfiles_idx filesbbs squish msgdir jam msgid subject packet reply keywords repl_check journal)
if [ "${1:-}" = "--list" ]; then printf '%s\n' "${names[@]}"; exit 0; fi
if [ $# -ne 2 ] || [[ ! " ${names[*]} " == *" $1 "* ]] || [[ ! "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh NAME SECONDS   (NAME one of: ${names[*]})" >&2
  exit 2
fi
name=$1
seconds=$2
bash scripts/install-deps.sh fuzz
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build-fuzz -DKESTRA_FUZZ=ON -DKESTRA_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++-14 \
  "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j2 --target "fuzz_$name" >/dev/null
mkdir -p "build-fuzz/corpus/$name" "build-fuzz/findings/$name"
# Program output is closed (-close_fd_mask); the fuzzer's own lines and any
# report still reach standard error. One input may take 10 seconds and
# allocate 512 MB at most: anything above is a finding.
"build-fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" -close_fd_mask=3 -timeout=10 \
  -malloc_limit_mb=512 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="build-fuzz/findings/$name/" \
  "build-fuzz/corpus/$name" "fuzz/corpus/$name"
