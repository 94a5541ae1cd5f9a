#!/usr/bin/env bash
# Builds both programs and the tools, then runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j2
ctest --test-dir build --output-on-failure
