# Debian's hardening in every build of the programs, not only in packages: stack protector,
# fortified C library calls, format-string checks, read-only relocations bound at start
# (relro, BIND_NOW) and position-independent executables. The server parses bytes from the network;
# what its tests run should be what is shipped.
#
# Only what the outer flags (CXXFLAGS, LDFLAGS) lack is added, in the order dpkg-buildflags gives
# them, so that a package build (which passes them) compiles with the very command lines of a plain
# build and finds its objects in the compiler cache. The source folder is mapped to "." in debug
# information and __FILE__, as in a package: objects then carry no path of the clone that compiled
# them, and the cache may hand them to any other clone.

# norvane_add_missing_flags(VARIABLE FLAG PATTERN [FLAG PATTERN ...]): appends each FLAG to the
# variable unless the variable already matches its PATTERN (the outer flags chose it already).
function(norvane_add_missing_flags variable)
    set(flags "${${variable}}")
    set(pairs ${ARGN})
    while(pairs)
        list(POP_FRONT pairs flag pattern)
        if(NOT flags MATCHES "${pattern}")
            string(APPEND flags " ${flag}")
        endif()
    endwhile()
    string(STRIP "${flags}" flags)
    set(${variable} "${flags}" PARENT_SCOPE)
endfunction()

norvane_add_missing_flags(CMAKE_CXX_FLAGS
    "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=." "-f(file|debug)-prefix-map="
    -fstack-protector-strong "-f(no-)?stack-protector"
    -Wformat "-Wformat( |$)"
    -Werror=format-security "-Werror=format-security"
    -Wdate-time "-Wdate-time")

# Fortified calls clash with the sanitizers' own interception of the same functions, and need
# optimisation, which a Debug build has not.
if(NOT (NORVANE_SANITIZE OR NORVANE_SANITIZE_THREADS OR NORVANE_FUZZ)
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    norvane_add_missing_flags(CMAKE_CXX_FLAGS -D_FORTIFY_SOURCE=2 "_FORTIFY_SOURCE")
endif()

foreach(kind EXE SHARED MODULE)
    norvane_add_missing_flags(CMAKE_${kind}_LINKER_FLAGS
        -Wl,-z,relro "-z,relro" -Wl,-z,now "-z,now")
endforeach()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
