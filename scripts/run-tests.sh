#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build's through CTest, then
# the benchmarks and the screenshot program (built, not run), then the sanitizer and fuzz builds'
# (scripts/run-checks.sh). Each stage prints how long it took and the processor time it used.
#
# What waits a lot runs beside what computes, so that the run takes little more than its tests:
#   - The package test (tests/packaging) builds the packages from the source itself and needs
#     nothing of the normal build: it runs from the start, beside everything else, as the
#     longest test by far, most of it in the package tools' disk work and Debian's mirror. Its
#     output goes to build/package-test.log and is shown at the end.
#   - The arm64 package test (check-arch-packages.sh) builds the arm64 packages in a build system
#     of its own and compares the scans of their server with the normal build's server: it runs
#     beside everything else from the end of the normal build. Its output goes to
#     build/arm64-test.log and is shown at the end.
#   - The check builds compile while the normal build's tests run, at the lowest priority: those
#     tests spend much of their time waiting (on servers they start, on time limits), and the
#     builds take only the processor time the tests leave. Their output goes to
#     build/check-builds.log, shown when they fail.
#   - The check builds' tests run alone, one build after the other: even at the lowest priority,
#     work beside the thread sanitizer's tests slowed the server enough for sane-airscan to hang in
#     its own race (a close while its last request for a page was still being answered).
set -euo pipefail
cd "$(dirname "$0")/.."

# The processor time, in clock ticks, of this shell's children that have ended.
children_ticks() {
    local fields
    read -r -a fields </proc/$$/stat
    echo $((fields[15] + fields[16]))
}

# stage <name> <command...>: runs the command and reports how long it took, and how much processor
# time it took on all cores together.
stage() {
    local name="$1" start=$SECONDS ticks
    ticks=$(children_ticks)
    shift
    "$@"
    echo "== $name: $((SECONDS - start)) s, processor $((($(children_ticks) - ticks) / $(getconf CLK_TCK))) s"
}

# Background work, each in a process group of its own so that a failed stage stops it whole (a
# background job of a script is no group leader, so setsid makes the group without a process in
# between).
background=()
stop_background() {
    for group in "${background[@]}"; do
        kill -- "-$group" 2>/dev/null || true
    done
}
trap stop_background EXIT

# finish <pid> <log> <what>: waits for background work; a failure shows the end of its log.
finish() {
    local pid="$1" log="$2" what="$3" status=0
    wait "$pid" || status=$?
    if [ "$status" -eq 77 ]; then
        grep SKIP "$log" || true
        return 0
    fi
    if [ "$status" -ne 0 ]; then
        tail -100 "$log" >&2
        echo "$what failed (whole output: $log)" >&2
        return "$status"
    fi
}

stage dependencies scripts/install-dependencies.sh
mkdir -p build
package_log=build/package-test.log
setsid tests/packaging/check-packages.sh "$PWD" >"$package_log" 2>&1 &
package_test=$!
background+=("$package_test")
stage build scripts/build.sh
arm64_log=build/arm64-test.log
setsid tests/packaging/check-arch-packages.sh "$PWD" arm64 build/bin >"$arm64_log" 2>&1 &
arm64_test=$!
background+=("$arm64_test")
check_builds_log=build/check-builds.log
setsid nice -n 19 scripts/run-checks.sh --build-only >"$check_builds_log" 2>&1 &
check_builds=$!
background+=("$check_builds")
stage tests ctest --test-dir build -E '^debian_packages' --output-on-failure -j"$(nproc)" \
    --timeout 600
stage benchmarks cmake --build build -j"$(nproc)" --target benches
stage check-builds finish "$check_builds" "$check_builds_log" "the check builds"
for check in asan tsan fuzz; do
    stage "$check" scripts/run-checks.sh --tests-only "$check"
done
stage package-test finish "$package_test" "$package_log" "the package test (debian_packages)"
grep '^== ' "$package_log"
stage arm64-test finish "$arm64_test" "$arm64_log" "the arm64 package test (debian_packages_arm64)"
grep -E '^== |the same' "$arm64_log"
