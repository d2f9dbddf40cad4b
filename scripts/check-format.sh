#!/usr/bin/env bash
# Fails when a C++ file of the source tree differs from what clang-format-14 (Debian 12's) makes
# of it with the project's .clang-format, and names the files. With --fix, formats them instead.
# Exit status 77 (a skipped test) when clang-format-14 is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format-14 >/dev/null; then
    echo "clang-format-14 is not installed (Debian package clang-format)" >&2
    exit 77
fi

# The tracked files in a git checkout; in a copy without git, every C++ file outside build
# folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) \
        -type f -print)
fi

if [ "${1:-}" = "--fix" ]; then
    clang-format-14 -i "${files[@]}"
    exit 0
fi

# One run over all files; its warnings name each file that differs.
if ! report=$(clang-format-14 --dry-run --Werror "${files[@]}" 2>&1); then
    echo "Not formatted with clang-format-14 (scripts/check-format.sh --fix formats them):" >&2
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/  \1/p' <<<"$report" | sort -u >&2
    exit 1
fi
