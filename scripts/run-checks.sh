#!/usr/bin/env bash
# The check builds, each in a build folder of its own, each run through CTest:
#   asan  address + undefined-behaviour sanitizers: common/, the server and their tests
#   tsan  thread sanitizer: the tests that drive the server's threads
#   fuzz  the libFuzzer targets (Clang), each fuzzing for FUZZ_SECONDS (default 25)
#
#   run-checks.sh [--build-only | --tests-only] [asan | tsan | fuzz]...
#
# Without a build named all three run, in that order; --build-only configures and builds them,
# --tests-only runs the tests of builds made before. A sanitizer report anywhere, in a test or in
# the server it started, or an input that makes a fuzz target fail, fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc)"
steps=(build tests)
case "${1:-}" in
    --build-only) steps=(build); shift ;;
    --tests-only) steps=(tests); shift ;;
esac
if [[ " ${steps[*]} " == *" build "* ]]; then
    scripts/install-dependencies.sh
fi

# check <build folder> <label> <compiler> <cmake option>...
check() {
    local folder="$1" label="$2" compiler="$3"
    shift 3
    if [[ " ${steps[*]} " == *" build "* ]]; then
        echo "== $folder: building the tests labelled $label"
        # -O1 with line tables only: the sanitizers' reports keep their file and line, and the
        # three builds compile in far less time than with full optimisation and debug information.
        CXX="$compiler" cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" "$@" >/dev/null
        cmake --build "$folder" -j"$jobs" --target "tests_$label"
    fi
    if [[ " ${steps[*]} " == *" tests "* ]]; then
        echo "== $folder: tests labelled $label"
        ctest --test-dir "$folder" -L "$label" --output-on-failure -j"$jobs" --timeout 600
    fi
}

selected=("$@")
if [ ${#selected[@]} -eq 0 ]; then
    selected=(asan tsan fuzz)
fi
for build in "${selected[@]}"; do
    case "$build" in
        asan) check build-asan server g++ -DNORVANE_SANITIZE=ON ;;
        tsan) check build-tsan threads g++ -DNORVANE_SANITIZE_THREADS=ON ;;
        fuzz) check build-fuzz fuzz clang++ -DNORVANE_FUZZ=ON \
                  -DNORVANE_FUZZ_SECONDS="${FUZZ_SECONDS:-25}" ;;
        *) echo "unknown check build: $build (asan, tsan or fuzz)" >&2; exit 2 ;;
    esac
done
