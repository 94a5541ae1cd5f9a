#!/usr/bin/env bash
# Builds both programs, the tools and the tests, then runs every test: unit
# tests, black-box runs, the tosser reading our packets, and the install tree
# and Debian package checked and run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DKESTRA_TESTS=ON >/dev/null
cmake --build build -j2
ctest --test-dir build --output-on-failure
