#!/usr/bin/env bash
# Shows KESTRA at work on the sample board: installs what is missing, builds
# the programs and tools (not the tests), lays the board of
# examples/sampleboard out in a fresh directory demo/, runs kestra there
# through a link, as an installed KESTRA is run, and prints the packet it
# made and the request conference afterwards. Stops with a non-zero status
# when any step fails.
#
#   scripts/demo.sh          the sample board, its conference a Squish base
#   scripts/demo.sh --jam    the same board with the conference a JAM base
set -euo pipefail
cd "$(dirname "$0")/.."

conference=squish
case "${1:-}" in
  "") ;;
  --jam) conference=jam ;;
  *) echo "usage: scripts/demo.sh [--jam]" >&2; exit 2 ;;
esac

step() { printf '\n==== %s\n\n' "$*"; }

step "Installing what is missing"
bash scripts/install-deps.sh demo

step "Building the programs and tools"
cmake -S . -B build -DKESTRA_TESTS=OFF && cmake --build build -j2 --target kestra mkboard ftndump

step "Laying out the sample board in demo/"
rm -rf demo
sample=examples/sampleboard
if [ "$conference" = jam ]; then
  # The sample's description and configuration with the conference as a
  # JAM base: the same messages, read with SCANAREA's -J.
  sample=$(mktemp -d)
  trap 'rm -rf "$sample"' EXIT
  cp examples/sampleboard/* "$sample"/
  sed -i 's/^conference squish /conference jam /' "$sample/board.txt"
  sed -i 's/^\(SCANAREA[[:blank:]]*msgbase\/REQUESTS[[:blank:]]*\)-\$/\1-J/' "$sample/kestra.cfg"
fi
build/tools/mkboard "$sample/board.txt" demo
# kestra reads the kestra.cfg beside the path it is started by: a link in the
# board's directory to the program.
ln -s ../build/kestra demo/kestra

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
build/tools/ftndump "--$conference" demo/msgbase/REQUESTS

step "Done"
echo "The board, the log (demo/kestra.log) and the packet are in demo/."
