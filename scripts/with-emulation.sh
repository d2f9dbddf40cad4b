#!/usr/bin/env bash
# Runs a command in namespaces of its own (user, mount, process ids) where the programs of a Debian
# architecture (arm64, armhf, ...) run as this machine's do, through qemu's user-mode emulation
# (package qemu-user-static). The emulator is registered with a binfmt_misc of the namespace's own
# (Linux 6.7 or later), so the machine's handlers stay as they are and a program started by an
# emulated one (the server's device-list helper, which runs the server's own program again) is
# emulated too. Every user and group is itself inside, so that package tools may change to the
# users they create; mounts made inside go with the command.
#
#   with-emulation.sh ARCH COMMAND [ARGUMENT]...
#
# Needs root. Exits 77 where the emulator or such a binfmt_misc is missing.
set -euo pipefail

arch="$1"
shift
case "$arch" in
    amd64) cpu=x86_64 ;;
    arm64) cpu=aarch64 ;;
    armhf | armel) cpu=arm ;;
    i386) cpu=i386 ;;
    ppc64el) cpu=ppc64le ;;
    *) cpu="$arch" ;;
esac
handler=/usr/lib/binfmt.d/qemu-$cpu.conf

case "${NORVANE_EMULATION_STEP:-outside}" in
    outside)
        if [ ! -r "$handler" ]; then
            echo "SKIP: no emulator for $arch ($handler; scripts/install-dependencies.sh installs it)"
            exit 77
        fi
        if [ "$(id -u)" -ne 0 ]; then
            echo "SKIP: the namespaces' users are those of the machine, which needs root"
            exit 77
        fi
        # The namespaces are made by unshare, whose process inside tells when it is there; only
        # then can its users be given from outside (all of them, as only root may), and only then
        # may it go on.
        pipes=$(mktemp -d)
        mkfifo "$pipes/ready" "$pipes/mapped"
        NORVANE_EMULATION_STEP=waiting unshare --user --mount --pid --fork --kill-child \
            "$0" "$arch" "$@" 3<>"$pipes/mapped" 4<>"$pipes/ready" &
        namespaces=$!
        read -r _ <"$pipes/ready"
        echo "0 0 4294967295" >"/proc/$namespaces/uid_map"
        echo "0 0 4294967295" >"/proc/$namespaces/gid_map"
        echo >"$pipes/mapped"
        rm -r "$pipes"
        status=0
        wait "$namespaces" || status=$?
        exit "$status"
        ;;
    waiting)
        echo >&4
        read -r _ <&3
        exec 3<&- 4>&-
        # Started again now that it is root of the namespace, with its capabilities there.
        NORVANE_EMULATION_STEP=inside exec "$0" "$arch" "$@"
        ;;
    inside)
        mount -t proc proc /proc
        if ! mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null; then
            echo "SKIP: this kernel has no binfmt_misc of a namespace's own (Linux 6.7 or later)"
            exit 77
        fi
        # The handler of the package, with its flags: F opens the emulator now, so that it runs
        # in systems (chroots) that have none.
        cat "$handler" >/proc/sys/fs/binfmt_misc/register
        unset NORVANE_EMULATION_STEP
        exec "$@"
        ;;
esac
