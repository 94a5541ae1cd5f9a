#!/usr/bin/env bash
# Shows KESTRA at work on the sample board: installs what is missing, builds,
# lays the board of examples/sampleboard out in a fresh directory demo/,
# runs kestra there, and prints the packet it made and the request
# conference afterwards. Stops with a non-zero status when any step fails.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n==== %s\n\n' "$*"; }

step "Installing what is missing"
bash scripts/install-deps.sh

step "Building"
cmake -S . -B build && cmake --build build -j2

step "Laying out the sample board in demo/"
rm -rf demo
build/tools/mkboard examples/sampleboard/board.txt demo
# The configuration lies beside the executable.
cp build/kestra demo/

step "Running kestra in demo/"
(cd demo && ./kestra)

step "The packet in demo/inbound/"
shopt -s nullglob
packets=(demo/inbound/*.PKT)
if [ ${#packets[@]} -eq 0 ]; then
  echo "demo.sh: kestra left no packet in demo/inbound/" >&2
  exit 1
fi
build/tools/ftndump "${packets[@]}"

step "The request conference after the run"
build/tools/ftndump --squish demo/msgbase/REQUESTS

step "Done"
echo "The board, the log (demo/kestra.log) and the packet are in demo/."
