#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest: the normal build first,
# then the benchmarks and the screenshot program (built, not run), then the sanitizer and fuzz
# builds (scripts/run-checks.sh). The time of each stage goes to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."

# The processor time, in clock ticks, of this shell's children that have ended.
children_ticks() {
    local fields
    read -r -a fields </proc/$$/stat
    echo $((fields[15] + fields[16]))
}

# stage <name> <command...>: runs the command and reports how long it took, and how much processor
# time it took on all cores together: of two stages equally long, the one that used less has room
# to run beside another.
stage() {
    local name="$1" start=$SECONDS ticks
    ticks=$(children_ticks)
    shift
    "$@"
    echo "== $name: $((SECONDS - start)) s, processor $((($(children_ticks) - ticks) / $(getconf CLK_TCK))) s"
}

stage dependencies scripts/install-dependencies.sh
stage build scripts/build.sh
stage tests ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
stage benchmarks cmake --build build -j"$(nproc)" --target benches
for check in asan tsan fuzz; do
    stage "$check" scripts/run-checks.sh "$check"
done
