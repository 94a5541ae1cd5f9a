#!/usr/bin/env bash
# Times one run of kestra on a large synthetic board (by default 50 areas,
# 1,000,000 index entries, 2,000 requests) laid out in a fresh temporary
# directory. Extra arguments go to mkboard, e.g. --files 200000.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build >/dev/null && cmake --build build -j2 --target kestra mkboard >/dev/null
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
build/tools/mkboard --synthetic --areas 50 --files 1000000 --requests 2000 "$@" "$board"
cp build/kestra "$board/"
cd "$board"
start=$(date +%s%N)
./kestra >/dev/null
end=$(date +%s%N)
replies=$(grep -c 'Creating netreply' kestra.log || true)
printf 'kestra: %d ms, %s replies, packet %s bytes\n' $(((end - start) / 1000000)) "$replies" \
  "$(stat -c %s inbound/*.PKT)"
