#!/usr/bin/env bash
# Configures and builds everything into build/ (programs in build/bin/); the benchmarks only with
# `cmake --build build --target benches`. The compiler cache and the fastest linker at hand are
# chosen by the build itself (cmake/CompilerCache.cmake, cmake/FastLinker.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build build -j"$(nproc)"
