#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest: the normal build first,
# then the benchmarks and the screenshot program (built, not run), then the sanitizer and fuzz
# builds (scripts/run-checks.sh). The time of each stage goes to standard output.
#
# The check builds compile while the normal build's tests run, at the lowest priority: those tests
# spend much of their time waiting (on servers they start, on time limits, on the package test's
# downloads), and the builds take only the processor time the tests leave. Their output goes to
# build/check-builds.log, shown when they fail.
#
# The package test's throwaway system comes from Debian's mirror: it is fetched while the normal
# build runs (where the test can run at all), so that it is there when the test needs it; a
# failure to fetch shows in the test, which tries again.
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

check_builds_log=build/check-builds.log
check_builds=""
stop_check_builds() {
    if [ -n "$check_builds" ]; then
        kill -- "-$check_builds" 2>/dev/null || true
    fi
}
trap stop_check_builds EXIT

wait_for_check_builds() {
    local status=0
    wait "$check_builds" || status=$?
    check_builds=""
    if [ "$status" -ne 0 ]; then
        tail -100 "$check_builds_log" >&2
        echo "the check builds failed (whole output: $check_builds_log)" >&2
        return "$status"
    fi
}

stage dependencies scripts/install-dependencies.sh
tests/packaging/check-packages.sh --base-system-only >/dev/null 2>&1 &
stage build scripts/build.sh
# A process group of their own, so that a failed stage stops them whole (a background job of a
# script is no group leader, so setsid makes the group without a process in between).
setsid nice -n 19 scripts/run-checks.sh --build-only >"$check_builds_log" 2>&1 &
check_builds=$!
# One test more than there are cores: the package test spends most of its time waiting on the
# package tools' disk work and the throwaway system's downloads.
stage tests ctest --test-dir build --output-on-failure -j"$(($(nproc) + 1))" --timeout 600
stage benchmarks cmake --build build -j"$(nproc)" --target benches
stage check-builds wait_for_check_builds
for check in asan tsan fuzz; do
    stage "$check" scripts/run-checks.sh --tests-only "$check"
done
