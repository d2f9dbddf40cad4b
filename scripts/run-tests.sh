#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest: the normal build first,
# then the sanitizer and fuzz builds (scripts/run-checks.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-dependencies.sh
scripts/build.sh
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600)
scripts/run-checks.sh
