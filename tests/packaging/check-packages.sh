#!/usr/bin/env bash
# Builds the Debian packages from a finished build and checks what an administrator would get:
# names, version, computed dependencies, the exact file list, maintainer scripts, programs that run
# from the unpacked tree, and the service unit.
#
#   check-packages.sh BUILD_FOLDER VERSION
set -euo pipefail

build=$1
version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (dpkg-dev provides dpkg-shlibdeps)"
        exit 77
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack did not build the packages"; }

# expect_files DEB FILE...: the package holds exactly these files (links and folders aside).
expect_files() {
    local deb=$1
    shift
    local expected actual
    expected=$(printf '%s\n' "$@" | sort)
    actual=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { sub(/^\.\//, "", $6); print $6 }' | sort)
    [ "$expected" = "$actual" ] ||
        fail "$(basename "$deb") holds:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"
}

# expect_field DEB FIELD PATTERN: the control field matches the extended regular expression.
expect_field() {
    local value
    value=$(dpkg-deb -f "$1" "$2")
    grep -Eq "$3" <<<"$value" || fail "$(basename "$1") $2 is \"$value\", expected /$3/"
}

server=$(ls "$work"/out/norvane-server_*.deb)
tray=$(ls "$work"/out/norvane-server-tray_*.deb)
client=$(ls "$work"/out/norvane-client_*.deb)

for deb in "$server" "$tray" "$client"; do
    expect_field "$deb" Version "^${version//./\\.}-1$"
    expect_field "$deb" Architecture "^$(dpkg --print-architecture)$"
    expect_field "$deb" Depends "libc6 \(>= "
    expect_field "$deb" Depends "libqt6core6"
    expect_field "$deb" Depends "libavahi-client3"
    expect_field "$deb" Recommends "^avahi-daemon$"
done
expect_field "$server" Package "^norvane-server$"
expect_field "$server" Depends "libsane1"
expect_field "$server" Depends "adduser"
# The headless server needs no graphical library.
if dpkg-deb -f "$server" Depends | grep -E 'libqt6(gui|widgets)6'; then
    fail "the server package depends on a graphical Qt library"
fi
expect_field "$tray" Package "^norvane-server-tray$"
expect_field "$tray" Depends "libqt6widgets6"
expect_field "$client" Package "^norvane-client$"
expect_field "$client" Depends "libqt6widgets6"

expect_files "$server" \
    etc/norvane/norvane-server.conf \
    usr/bin/NorvaneProSRV \
    usr/lib/systemd/system/norvane-server.service \
    usr/share/man/man1/NorvaneProSRV.1
expect_files "$tray" \
    usr/bin/NorvaneProSRVTray \
    usr/share/applications/norvane-server.desktop \
    usr/share/icons/hicolor/64x64/apps/norvane-server.png \
    usr/share/man/man1/NorvaneProSRVTray.1
expect_files "$client" \
    usr/share/man/man1/NorvaneClient.1 \
    usr/bin/NorvaneClient \
    usr/share/applications/norvane-client.desktop \
    usr/share/icons/hicolor/64x64/apps/norvane-client.png \
    usr/share/icons/hicolor/scalable/apps/norvane-client.svg \
    usr/share/norvane/help.html \
    usr/share/norvane/help.ru.html

dpkg-deb -e "$server" "$work/control"
for script in postinst prerm postrm; do
    [ -x "$work/control/$script" ] || fail "the server package has no executable $script"
done
grep -qx /etc/norvane/norvane-server.conf "$work/control/conffiles" ||
    fail "the settings file is not a conffile"

root=$work/root
for deb in "$server" "$tray" "$client"; do
    dpkg-deb -x "$deb" "$root"
done
"$root/usr/bin/NorvaneProSRV" --help | grep -q -- "--allow LIST" ||
    fail "the unpacked server does not print its help"
if readelf -d "$root/usr/bin/NorvaneProSRV" | grep -E 'Qt6(Gui|Widgets)'; then
    fail "NorvaneProSRV links a graphical Qt library"
fi
# The version lives in a section of its own, which stripping must keep.
for program in NorvaneProSRV NorvaneProSRVTray NorvaneClient; do
    reported=$("$root/usr/bin/$program" --version)
    [ "$reported" = "$program $version" ] ||
        fail "the unpacked $program reports \"$reported\", expected version $version"
done

unit=$root/usr/lib/systemd/system/norvane-server.service
grep -qx 'ExecStart=/usr/bin/NorvaneProSRV' "$unit" ||
    fail "the unit does not start the packaged program"
if command -v systemd-analyze >/dev/null; then
    # The unit as installed, but naming the unpacked program, which is not on this system. A
    # mistyped key or value is only reported, so any report fails.
    mkdir "$work/unit"
    sed "s|/usr/bin/NorvaneProSRV|$root/usr/bin/NorvaneProSRV|" "$unit" \
        >"$work/unit/norvane-server.service"
    if ! systemd-analyze verify --man=no "$work/unit/norvane-server.service" \
        >"$work/verify.log" 2>&1 || [ -s "$work/verify.log" ]; then
        cat "$work/verify.log" >&2
        fail "systemd-analyze verify found faults in the unit"
    fi
else
    echo "systemd-analyze is missing: the unit was not verified"
fi
echo "packages checked: $(basename "$server") $(basename "$client")"
