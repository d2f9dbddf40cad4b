#!/usr/bin/env bash
# Checks that programs carry Debian's hardening (cmake/Hardening.cmake): stack protector,
# fortified calls, relro with BIND_NOW, position-independent executable.
#
#   check-hardening.sh PROGRAM...
set -euo pipefail

if ! command -v hardening-check >/dev/null; then
    echo "SKIP: hardening-check is missing (package devscripts; scripts/install-dependencies.sh)"
    exit 77
fi
for program in "$@"; do
    # Debian 12's build flags bring no control-flow protection.
    hardening-check --nocfprotection "$program"
done
