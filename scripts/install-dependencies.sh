#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Norvane need, when missing.
set -euo pipefail

packages=(
    # Toolchain; the compiler cache lets the normal and the three check builds reuse what did not
    # change, also from an earlier clone; mold links the many test programs fastest; the formatter
    # the source_format test checks with
    g++ cmake ninja-build pkg-config ccache mold clang-format
    # Libraries
    qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n libgl-dev
    libasio-dev libsane-dev libleptonica-dev libtiff-dev libjpeg-dev libpng-dev zlib1g-dev libelf-dev
    libavahi-client-dev
    # The client's document view: PDF pages reordered and turned (qpdf), drawn as thumbnails
    # (Poppler), JPEG pages turned losslessly (libjpeg-turbo's TurboJPEG)
    libqpdf-dev libpoppler-qt6-dev libturbojpeg0-dev
    # Text recognition, its English and Russian data and script detection, and the font the tests
    # draw their pages in
    libtesseract-dev tesseract-ocr-eng tesseract-ocr-rus tesseract-ocr-osd fonts-dejavu-core
    libgtest-dev libgmock-dev
    # The eSCL endpoint: the HTTP front (Boost.Beast, header-only), OpenSSL, whose SHA-1 names the
    # devices' UUIDs, and XML; cpp-httplib is the HTTP client of tests and benchmarks, and with
    # libmicrohttpd a library the hostile-HTTP benchmark measures beside the front
    libboost-dev libssl-dev libpugixml-dev libcpp-httplib-dev libmicrohttpd-dev
    # Deliveries to paperless-ngx and by mail (libcurl, OpenSSL's flavour), and the real SMTP
    # server the mail tests deliver to
    libcurl4-openssl-dev python3-aiosmtpd
    # The web page: the JSON of its routes, and its users' password hashes (libcrypt's yescrypt)
    nlohmann-json3-dev libcrypt-dev
    # SANE's test scanners and the scanning tools the benchmarks compare with
    libsane1 sane-utils
    # An eSCL client nobody here wrote, for the end-to-end tests and the benchmark
    sane-airscan
    # The discovery tests' own system bus and avahi-daemon in a private network, and avahi's
    # browsing and publishing tools they check with
    dbus avahi-daemon avahi-utils
    # Independent readers of the image files the tests write
    qpdf libtiff-tools poppler-utils imagemagick libjpeg-turbo-progs
    # Check of the client's desktop menu entry
    desktop-file-utils
    # Debian packages: their build (dpkg-buildpackage, debhelper), their checks (lintian,
    # hardening-check of devscripts, the service unit's systemd-analyze) and the throwaway system
    # the package test installs them into
    dpkg-dev debhelper fakeroot lintian devscripts systemd mmdebstrap
    # The arm64 and armhf packages' tests and programs, run under emulation in a namespace of
    # their own (tests/packaging/check-cross-packages.sh); nothing is registered for the machine
    qemu-user-static
    # The scan page's tests in a real browser: headless Chromium driven through Selenium
    chromium chromium-driver python3-selenium
    # A real X server with a small window manager for screenshots and window checks
    xvfb xauth openbox x11-utils
    # Fuzzing: Clang and its runtimes (libFuzzer, sanitizers), which Debian only recommends
    clang libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
