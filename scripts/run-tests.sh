#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest: the normal build first,
# then the benchmarks and the screenshot program (built, not run), then the sanitizer and fuzz
# builds (scripts/run-checks.sh). The time of each stage goes to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."

# stage <name> <command...>: runs the command and reports how long it took.
stage() {
    local name="$1" start=$SECONDS
    shift
    "$@"
    echo "== $name: $((SECONDS - start)) s"
}

stage dependencies scripts/install-dependencies.sh
stage build scripts/build.sh
stage tests ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
stage benchmarks cmake --build build -j"$(nproc)" --target benches
for check in asan tsan fuzz; do
    stage "$check" scripts/run-checks.sh "$check"
done
