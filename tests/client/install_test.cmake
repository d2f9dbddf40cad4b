# Installs the client's component into a scratch prefix and checks that a desktop finds it there:
# the program, its help pages in the share folder where the program looks for them, the menu
# entry and its icon in the hicolor theme.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P install_test.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(
    COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component client
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(desktop_file ${PREFIX}/share/applications/norvane-client.desktop)
foreach(path
        bin/NorvaneClient
        share/norvane/help.html
        share/norvane/help.ru.html
        share/applications/norvane-client.desktop
        share/icons/hicolor/64x64/apps/norvane-client.png
        share/icons/hicolor/scalable/apps/norvane-client.svg)
    if(NOT EXISTS ${PREFIX}/${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()

# The menu entry starts the installed program and shows the installed icon.
file(STRINGS ${desktop_file} exec REGEX "^Exec=")
file(STRINGS ${desktop_file} icon REGEX "^Icon=")
if(NOT exec STREQUAL "Exec=NorvaneClient" OR NOT icon STREQUAL "Icon=norvane-client")
    message(FATAL_ERROR "menu entry does not name the installed files: ${exec} ${icon}")
endif()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
    execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${desktop_file}
                    RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
    if(NOT result EQUAL 0 OR report MATCHES "error")
        message(FATAL_ERROR "desktop-file-validate: ${report}")
    endif()
else()
    message(STATUS "desktop-file-validate is not installed: the menu entry's syntax is not checked")
endif()
file(REMOVE_RECURSE ${PREFIX})
