#!/usr/bin/env bash
# Builds the Debian packages for an architecture in a clean Debian 12 system that holds only the
# build dependencies, with their unit tests, as a build daemon would: for another architecture a
# cross build from this machine (dpkg-buildpackage -a ARCH -Pcross) whose tests run under qemu's
# user-mode emulation, for this machine's own a native one. Then lintian and hardening-check; and
# for another architecture, norvane-server installed into a throwaway system of that architecture
# serves scans over loopback, by the Norvane protocol and by eSCL over HTTP and HTTPS, each file
# the same as this machine's server makes on the same settings of SANE's test device.
#
#   check-arch-packages.sh SOURCE_FOLDER ARCH [PROGRAMS_FOLDER]
#
# PROGRAMS_FOLDER holds this machine's NorvaneProSRV and NorvaneClient (a build's bin/), the side
# the scans are compared with; without it none are made. Needs root, Debian's mirror and, for
# another architecture, qemu-user-static and Linux 6.7 or later (scripts/with-emulation.sh).
#
# The build system and the throwaway system's base are made once and kept a week, the compiler
# cache for good, all in /var/tmp/norvane-arch-ARCH/, beside what the tools said. Each stage prints
# its time.
set -euo pipefail

source_folder=$(realpath "$1")
arch="$2"
programs=$(if [ -n "${3:-}" ]; then realpath "$3"; fi)
native=$(dpkg --print-architecture)
here=$(dirname "$(realpath "$0")")

for tool in mmdebstrap lintian hardening-check; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (scripts/install-dependencies.sh installs it)"
        exit 77
    fi
done
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the build system is a chroot, which needs root"
    exit 77
fi

# The rest runs in namespaces of its own, whose mounts go with it: for another architecture
# those where its programs run under emulation.
if [ "${NORVANE_ARCH_CHECK:-}" != "$arch" ]; then
    export NORVANE_ARCH_CHECK="$arch"
    if [ "$arch" = "$native" ]; then
        exec unshare --mount --pid --fork --kill-child "$0" "$@"
    fi
    exec "$source_folder/scripts/with-emulation.sh" "$arch" "$0" "$@"
fi
if [ "$arch" = "$native" ]; then
    mount -t proc proc /proc
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# stage NAME COMMAND...: runs the command and prints how long it took.
stage() {
    local name=$1 start=$SECONDS
    shift
    "$@"
    echo "== $arch $name: $((SECONDS - start)) s"
}

# run_logged LOG COMMAND...: runs the command with its output in the log, shown when it fails.
run_logged() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 || {
        tail -60 "$log" >&2
        fail "$* failed (whole output: $log)"
    }
}

work=/var/tmp/norvane-arch-$arch
mkdir -p "$work"
exec 9>"$work/lock"
flock 9
rm -rf "$work/debs" "$work/unpacked" "$work/system" "$work/scans"
mkdir -p "$work/debs" "$work/ccache" "$work/apt-archives/partial"

# mount_system ROOT: what programs in the system need of the machine's, and its name lookup.
mount_system() {
    mount -t proc proc "$1/proc"
    mount --rbind /sys "$1/sys"
    mount --rbind /dev "$1/dev"
    cp /etc/resolv.conf "$1/etc/resolv.conf"
}

# kept_for_a_week FILE: whether FILE was made less than a week ago.
kept_for_a_week() {
    [ -n "$(find "$1" -maxdepth 0 -mtime -7 2>/dev/null)" ]
}

# The build system: Debian 12 with build-essential (and the cross compilers for another
# architecture), the compiler cache, and whatever the source's build dependencies are.
build_root=$work/build-root
cross_build=()
cross_dependencies=()
if [ "$arch" != "$native" ]; then
    cross_build=(-a "$arch" -Pcross)
    cross_dependencies=(--host-architecture "$arch" --build-profiles cross)
fi
make_build_system() {
    # Its mark is inside it, so that a system removed by hand is made again.
    if ! kept_for_a_week "$build_root/.made"; then
        rm -rf "$build_root"
        # A native build gets only its build dependencies, as a build daemon's; a cross build
        # also the compiler cache and the fastest linker, for continuous integration's sake.
        local options=(--architectures="$native")
        if [ "$arch" != "$native" ]; then
            options=(--architectures="$native,$arch" --include="crossbuild-essential-$arch,ccache,mold")
        fi
        run_logged "$work/mmdebstrap-build.log" mmdebstrap --variant=buildd "${options[@]}" \
            bookworm "$build_root"
        touch "$build_root/.made"
    fi
    mount_system "$build_root"
    mkdir -p "$build_root/var/cache/ccache" "$build_root/unpacked" "$work/unpacked"
    mount --bind "$work/ccache" "$build_root/var/cache/ccache"
    mount --bind "$work/unpacked" "$build_root/unpacked"
    rm -rf "$build_root/build"
    mkdir -p "$build_root/build/norvane"
    # The source as committed or about to be, without build folders.
    git -C "$source_folder" ls-files -z --cached --others --exclude-standard |
        (cd "$source_folder" && xargs -0 tar -cf - --no-recursion) |
        tar -xf - -C "$build_root/build/norvane"
    run_logged "$work/build-dependencies.log" chroot "$build_root" apt-get update
    run_logged "$work/build-dependencies.log" chroot "$build_root" env DEBIAN_FRONTEND=noninteractive \
        apt-get build-dep -y --no-install-recommends "${cross_dependencies[@]}" ./build/norvane
}
stage build-system make_build_system

# The build with its unit tests, through the emulator for another architecture. The compiler
# cache lives outside the build system, so a new build system finds what the last one compiled.
build_packages() {
    if [ -x "$build_root/usr/bin/ccache" ]; then
        chroot "$build_root" env CCACHE_DIR=/var/cache/ccache ccache --zero-stats >/dev/null
    fi
    run_logged "$work/build.log" chroot "$build_root" env -i \
        PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        CCACHE_DIR=/var/cache/ccache CCACHE_MAXSIZE=4G \
        DEB_BUILD_OPTIONS="parallel=$(nproc)" \
        sh -c 'cd /build/norvane && exec dpkg-buildpackage -b -us -uc "$@"' sh "${cross_build[@]}"
    mv "$build_root"/build/*.deb "$build_root"/build/*.changes "$build_root"/build/*.buildinfo \
        "$work/debs/"
    # The build folder is gigabytes that the next run would only remove.
    rm -rf "$build_root/build"
    grep -E '^[0-9]+% tests passed' "$work/build.log" || true
    if [ -x "$build_root/usr/bin/ccache" ]; then
        chroot "$build_root" env CCACHE_DIR=/var/cache/ccache ccache --show-stats |
            grep -E '^ *(Hits|Misses):' || true
    fi
}
stage package-build build_packages

server=$(ls "$work"/debs/norvane-server_*_"$arch".deb)

run_lintian() {
    run_logged "$work/lintian.log" lintian --fail-on error,warning --info "$work"/debs/*.changes
}
stage lintian run_lintian

# The programs carry Debian's hardening, report the package's version (read from their own file,
# so through the emulator here), and the headless server links no graphical library.
check_programs() {
    for deb in "$work"/debs/*.deb; do
        dpkg-deb -x "$deb" "$work/unpacked"
    done
    run_logged "$work/hardening.log" "$here/check-hardening.sh" "$work"/unpacked/usr/bin/*
    local version reported
    version=$(dpkg-deb -f "$server" Version)
    for program in NorvaneProSRV NorvaneProSRVTray NorvaneClient; do
        reported=$(chroot "$build_root" /usr/bin/env QT_QPA_PLATFORM=offscreen \
            "/unpacked/usr/bin/$program" --version 2>&1) ||
            true
        [ "$reported" = "$program ${version%-*}" ] ||
            fail "the packaged $program reports \"$reported\", expected version ${version%-*}"
    done
    if readelf -d "$work/unpacked/usr/bin/NorvaneProSRV" | grep -E 'Qt6(Gui|Widgets)'; then
        fail "NorvaneProSRV links a graphical Qt library"
    fi
}
stage programs check_programs

if [ "$arch" = "$native" ]; then
    echo "packages built and checked for $arch: $(cd "$work/debs" && echo *.deb)"
    exit 0
fi

# A throwaway system of the architecture, made from a base kept for a week; the packages apt
# fetched for it are kept too.
system=$work/system
make_system() {
    local base=$work/system-base.tar
    if ! kept_for_a_week "$base"; then
        # The base holds what the server depended on when it was made (the first of each choice),
        # so that an installation under emulation, slow, has little left to do. The emulator is
        # registered for the whole namespace (with-emulation.sh): mmdebstrap need not look for
        # one of its own.
        local depends
        depends=$(dpkg-deb -f "$server" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/ //g' |
            paste -sd,)
        run_logged "$work/mmdebstrap-system.log" mmdebstrap --variant=apt --architectures="$arch" \
            --include="ca-certificates,$depends" --skip=check/qemu --format=tar bookworm \
            "$base.new"
        mv "$base.new" "$base"
    fi
    mkdir "$system"
    # Its device files are the machine's, mounted below (and no namespace may make them).
    tar -xf "$base" -C "$system" --exclude='./dev/*'
    mount_system "$system"
    mount --bind "$work/apt-archives" "$system/var/cache/apt/archives"
    cp "$server" "$system/tmp/"
    run_logged "$work/install.log" chroot "$system" sh -c \
        "apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y \
         --no-install-recommends /tmp/$(basename "$server")"
}
stage throwaway-system make_system

if [ -z "$programs" ]; then
    echo "packages built and checked for $arch (no scans: no programs of $native to compare with)"
    exit 0
fi
stage scans "$here/compare-scans.sh" "$programs" "$system" "$work/scans"
echo "packages built and checked for $arch: $(cd "$work/debs" && echo *.deb)"
