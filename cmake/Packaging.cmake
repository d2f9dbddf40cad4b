# Debian packages from one build: `cpack` in the build folder writes norvane-server_*.deb,
# norvane-server-tray_*.deb and norvane-client_*.deb (see the install rules of each program for their files).

if(NOT NORVANE_SERVER_VERSION STREQUAL NORVANE_CLIENT_VERSION)
    message(FATAL_ERROR "The packages carry one version: server ${NORVANE_SERVER_VERSION}, "
                        "client ${NORVANE_CLIENT_VERSION}")
endif()

set(NORVANE_PACKAGE_MAINTAINER "Norvane developers <norvane@localhost>" CACHE STRING
    "Maintainer named in the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvane)
set(CPACK_PACKAGE_VENDOR "Keldor Works")
set(CPACK_PACKAGE_VERSION ${NORVANE_SERVER_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server server-tray client)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NORVANE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME norvane-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS adduser)
# Announcing the server on the local network needs the daemon; without it the server still serves.
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS avahi-daemon)
string(CONCAT CPACK_COMPONENT_SERVER_DESCRIPTION
    "Norvane scan server: shares this computer's scanners over the network\n"
    "NorvaneProSRV serves the scanners SANE offers on this computer to\n"
    "Norvane clients on the local network, one client at a time. It runs\n"
    "without a desktop as the service norvane-server (settings in\n"
    "/etc/norvane/norvane-server.conf).")
set(packaging ${PROJECT_SOURCE_DIR}/packaging/server)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${packaging}/postinst ${packaging}/prerm ${packaging}/postrm ${packaging}/conffiles)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_SERVER-TRAY_PACKAGE_NAME norvane-server-tray)
set(CPACK_DEBIAN_SERVER-TRAY_PACKAGE_RECOMMENDS avahi-daemon)
string(CONCAT CPACK_COMPONENT_SERVER-TRAY_DESCRIPTION
    "Norvane scan server with a window and tray icon for the desktop\n"
    "NorvaneProSRVTray is the Norvane scan server for a desktop session: the\n"
    "same server as NorvaneProSRV, with a small window and an icon in the\n"
    "system tray while it runs.")

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME norvane-client)
# Finding servers on the local network needs the daemon; stored servers work without it.
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS avahi-daemon)
string(CONCAT CPACK_COMPONENT_CLIENT_DESCRIPTION
    "Norvane scan client: scans from scanners shared by Norvane servers\n"
    "NorvaneClient lists the Norvane scan servers of the network and their\n"
    "scanners, runs scan jobs and stores each page, or a multipage PDF or\n"
    "TIFF document, in a folder.")

include(CPack)
