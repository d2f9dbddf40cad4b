#!/usr/bin/env bash
# Builds the Debian packages as an administrator would (dpkg-buildpackage -b -us -uc), checks them
# with lintian and hardening-check, installs the server package into a throwaway Debian 12 system
# made with mmdebstrap, and checks there what the package promises: its user, its unit and that
# unit's exposure score, its conffile, a server that starts on an allow-list written with commas
# and blanks, no graphical library among its dependencies, an enable that survives an upgrade, and
# a purge that leaves nothing behind.
#
#   check-packages.sh SOURCE_FOLDER
#
# Needs root (the throwaway system is a chroot) and Debian's mirror for the packages the server
# depends on. Each stage prints its time.
set -euo pipefail

source_folder=$(realpath "$1")
# The highest exposure score (systemd-analyze security) the unit may have.
max_exposure=2.0

for tool in dpkg-buildpackage dh lintian hardening-check mmdebstrap systemd-analyze; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (scripts/install-dependencies.sh installs it)"
        exit 77
    fi
done
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the throwaway system is a chroot, which needs root"
    exit 77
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
    echo "== $name: $((SECONDS - start)) s"
}

# A fixed place for the package build, the throwaway system and its kept base; one run at a time,
# and one maker of the kept base at a time.
work=/var/tmp/norvane-package-test
mkdir -p "$work"

# A minimal Debian 12 with apt and systemd, from the mirror this host uses. Making one takes
# minutes, so it is kept as a tar file for a week.
keep_base_system() {
    local base=$work/bookworm-base.tar
    exec 8>"$work/base.lock"
    flock 8
    if [ -z "$(find "$base" -mtime -7 2>/dev/null)" ]; then
        mmdebstrap --quiet --variant=apt --include=ca-certificates,systemd --format=tar \
            bookworm "$base.new" >"$work/mmdebstrap.log" 2>&1 || {
            cat "$work/mmdebstrap.log" >&2
            fail "mmdebstrap could not make the throwaway system"
        }
        mv "$base.new" "$base"
    fi
    flock -u 8
}

exec 9>"$work/lock"
flock 9
# Fetched from the mirror while the packages build; the throwaway system waits for it, and makes
# it itself where this failed. It leaves this run's lock alone, so that the lock goes with the run.
(keep_base_system 9>&- >/dev/null 2>&1 &)
rm -rf "$work/src" "$work/debs" "$work/root" "$work/unpacked"
mkdir -p "$work/src/norvane" "$work/debs"
chroot_root=$work/root
cleanup() {
    for mount in "$chroot_root/proc" "$chroot_root/sys" "$chroot_root/dev"; do
        if mountpoint -q "$mount"; then
            umount -l "$mount"
        fi
    done
    rm -rf "$chroot_root"
}
trap cleanup EXIT

# The source as committed or about to be, without build folders.
git -C "$source_folder" ls-files -z --cached --others --exclude-standard |
    (cd "$source_folder" && xargs -0 tar -cf - --no-recursion) | tar -xf - -C "$work/src/norvane"

# debhelper gives the build a home folder of its own, where the compiler cache would start empty
# each time: it is told where the cache of this user is. The package build compiles with the
# command lines of a plain build (cmake/Hardening.cmake, debian/rules), so a plain build that ran
# before leaves it little to compile; its own hits are counted apart to show that.
if command -v ccache >/dev/null; then
    CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)}
    CCACHE_STATSLOG=$work/ccache-stats.log
    export CCACHE_DIR CCACHE_STATSLOG
    rm -f "$CCACHE_STATSLOG"
fi

build_packages() {
    (cd "$work/src/norvane" &&
        DEB_BUILD_OPTIONS="nocheck parallel=2" dpkg-buildpackage -b -us -uc \
            >"$work/build.log" 2>&1) ||
        { tail -50 "$work/build.log" >&2; fail "dpkg-buildpackage did not build the packages"; }
    mv "$work"/src/*.deb "$work"/src/*.changes "$work"/src/*.buildinfo "$work/debs/"
    if [ -s "${CCACHE_STATSLOG:-}" ]; then
        echo "compiler cache of the package build:"
        ccache --show-log-stats | grep -E '^ *(Hits|Misses):'
    fi
}
stage package-build build_packages

server=$(ls "$work"/debs/norvane-server_*.deb)
tray=$(ls "$work"/debs/norvane-server-tray_*.deb)
client=$(ls "$work"/debs/norvane-client_*.deb)

run_lintian() {
    lintian --fail-on error,warning --info "$work"/debs/*.changes ||
        fail "lintian reports errors or warnings"
}
stage lintian run_lintian

# The packaged programs carry Debian's hardening.
check_hardening() {
    mkdir "$work/unpacked"
    for deb in "$server" "$tray" "$client"; do
        dpkg-deb -x "$deb" "$work/unpacked"
    done
    for program in "$work"/unpacked/usr/bin/*; do
        # Debian 12's build flags bring no control-flow protection.
        hardening-check --nocfprotection "$program" ||
            fail "$program lacks hardening"
    done
    # The programs' versions live in a section of their own, which stripping must keep.
    local version
    version=$(dpkg-deb -f "$server" Version)
    for program in NorvaneProSRV NorvaneProSRVTray NorvaneClient; do
        reported=$("$work/unpacked/usr/bin/$program" --version)
        [ "$reported" = "$program ${version%-*}" ] ||
            fail "the packaged $program reports \"$reported\", expected version ${version%-*}"
    done
    # The headless program links no graphical library.
    if readelf -d "$work/unpacked/usr/bin/NorvaneProSRV" | grep -E 'Qt6(Gui|Widgets)'; then
        fail "NorvaneProSRV links a graphical Qt library"
    fi
    rm -rf "$work/unpacked"
}
stage hardening check_hardening

in_root() {
    chroot "$chroot_root" "$@"
}

# Each run unpacks a fresh copy of the kept base.
make_system() {
    keep_base_system
    mkdir "$chroot_root"
    tar -xf "$work/bookworm-base.tar" -C "$chroot_root"
    mount -t proc proc "$chroot_root/proc"
    mount -t sysfs sysfs "$chroot_root/sys"
    mount --bind /dev "$chroot_root/dev"
    cp /etc/resolv.conf "$chroot_root/etc/resolv.conf"
    in_root apt-get update -qq >"$work/update.log" 2>&1 ||
        { cat "$work/update.log" >&2; fail "apt-get update failed in the throwaway system"; }
    cp "$work"/debs/*.deb "$chroot_root/tmp/"
}
stage throwaway-system make_system

# Every path of the system apart from what changes by any package operation.
snapshot() {
    in_root find / -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache \
        -o -path /var/log -o -path /tmp -o -path /proc -o -path /sys -o -path /dev \) -prune \
        -o -print |
        grep -v -E '^/etc/(passwd|group|shadow|gshadow|subuid|subgid)-?$|^/etc/ld\.so\.cache$' |
        sort
}

install_server() {
    snapshot >"$work/before"
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "/tmp/$(basename "$server")" >"$work/install.log" 2>&1 ||
        { cat "$work/install.log" >&2; fail "the server package does not install"; }
}
stage install install_server

check_installed() {
    # No graphical library came with the headless server.
    for library in libqt6gui6 libqt6widgets6; do
        if in_root dpkg-query -W -f '${Status}\n' "$library" 2>/dev/null | grep -q installed; then
            fail "installing norvane-server brought $library"
        fi
    done
    # The user: a system user whose home is the state folder, in the scanner groups.
    local entry
    entry=$(in_root getent passwd norvane) || fail "no user norvane"
    [ "$(cut -d: -f6 <<<"$entry")" = /var/lib/norvane ] || fail "norvane's home: $entry"
    [ "$(cut -d: -f3 <<<"$entry")" -lt 1000 ] || fail "norvane is no system user: $entry"
    for group in scanner lp; do
        in_root id -nG norvane | tr ' ' '\n' | grep -qx "$group" ||
            fail "norvane is not in the group $group"
    done
    # The settings file is a conffile.
    in_root dpkg-query -W -f '${Conffiles}\n' norvane-server |
        grep -q '^ /etc/norvane/norvane-server.conf ' ||
        fail "/etc/norvane/norvane-server.conf is not a conffile"
    # The unit: free of faults, enabled as Debian enables services, and confined.
    local unit=/lib/systemd/system/norvane-server.service
    if ! in_root systemd-analyze verify --man=no "$unit" >"$work/verify.log" 2>&1 ||
        [ -s "$work/verify.log" ]; then
        cat "$work/verify.log" >&2
        fail "systemd-analyze verify found faults in the unit"
    fi
    [ -L "$chroot_root/etc/systemd/system/multi-user.target.wants/norvane-server.service" ] ||
        fail "the service is not enabled after installation"
    local exposure
    exposure=$(in_root systemd-analyze security --offline=true "$unit" 2>&1 |
        sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
    echo "unit exposure: $exposure"
    awk -v score="$exposure" -v most="$max_exposure" 'BEGIN { exit !(score != "" && score <= most) }' ||
        fail "the unit's exposure is ${exposure:-unknown}, more than $max_exposure"
}
stage installed check_installed

# The service's program on the packaged settings file, with an allow-list written as people
# write it, runs as the service's user in a private network, with a SANE configuration of no
# backends.
check_start() {
    local conf=$chroot_root/etc/norvane/norvane-server.conf
    cp "$conf" "$work/conf.orig"
    printf '%s\n' 'allow = 10.0.0.5, 192.168.1.0/24 fd00::/8' 'port = 0' 'escl-port = 0' \
        'no-announce' >>"$conf"
    mkdir -p "$chroot_root/var/lib/norvane/temp" "$chroot_root/tmp/no-sane-backends"
    in_root chown -R norvane:norvane /var/lib/norvane
    unshare --net chroot --userspec=norvane:norvane "$chroot_root" \
        env TEMP=/var/lib/norvane/temp SANE_CONFIG_DIR=/tmp/no-sane-backends \
        timeout --signal=TERM 10 /usr/bin/NorvaneProSRV \
        >"$work/start.log" 2>&1 || true
    grep -q '^NorvaneProSRV listening on port [0-9]' "$work/start.log" ||
        { cat "$work/start.log" >&2; fail "the service's program did not start"; }
    grep -q '^NorvaneProSRV stopped' "$work/start.log" ||
        { cat "$work/start.log" >&2; fail "the service's program did not stop on SIGTERM"; }
    cp "$work/conf.orig" "$conf"
}
stage start check_start

# An upgrade (here a reinstall) keeps what the administrator chose: a disabled service stays so.
check_upgrade() {
    in_root systemctl disable norvane-server.service >/dev/null 2>&1
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall \
        "/tmp/$(basename "$server")" >>"$work/install.log" 2>&1 || fail "reinstall failed"
    if [ -e "$chroot_root/etc/systemd/system/multi-user.target.wants/norvane-server.service" ]; then
        fail "the reinstall enabled the service the administrator had disabled"
    fi
    in_root systemctl enable norvane-server.service >/dev/null 2>&1
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall \
        "/tmp/$(basename "$server")" >>"$work/install.log" 2>&1 || fail "reinstall failed"
    [ -L "$chroot_root/etc/systemd/system/multi-user.target.wants/norvane-server.service" ] ||
        fail "the reinstall disabled the service the administrator had enabled"
}
stage upgrade check_upgrade

check_purge() {
    in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq --autoremove norvane-server \
        >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "purge failed"; }
    if in_root getent passwd norvane || in_root getent group norvane; then
        fail "the user or group norvane is left after purge"
    fi
    snapshot >"$work/after"
    # Nothing of the package is left; what its dependencies leave (caches, empty folders of
    # shared tools) is only shown.
    if ! diff "$work/before" "$work/after" >"$work/left"; then
        echo "differences after purging the package and its dependencies:"
        cat "$work/left"
    fi
    if grep -i norvane "$work/left"; then
        fail "purge left files of norvane-server behind"
    fi
}
stage purge check_purge

echo "packages checked: $(basename "$server") $(basename "$tray") $(basename "$client")"
