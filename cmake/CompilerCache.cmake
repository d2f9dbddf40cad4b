# Compiles through ccache where it is installed (unless a launcher is given). Paths under the
# source folder are hashed relative to it and the build folder's own path is left out, so that a
# fresh clone in another folder (as continuous integration makes) finds what any other clone
# compiled. The sloppiness lets ccache cache the compilations that use precompiled headers.
# ccache hashes the locale, and debhelper sets LC_ALL for a package build: without it, the package
# build finds what a plain build in the same environment compiled (LANG still chooses the
# language of the compiler's messages).
# The inode cache keeps each file's hash by its inode, size and times: without it every hit on a
# test source hashes the precompiled header again (about 150 MB for GoogleTest's, 370 MB for Qt
# Widgets'), which made a hit take seconds rather than a tenth of one.
find_program(NORVANE_CCACHE ccache)
if(NORVANE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_CXX_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env --unset=LC_ALL
        CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
        CCACHE_NOHASHDIR=1
        CCACHE_INODECACHE=true
        CCACHE_SLOPPINESS=pch_defines,time_macros
        ${NORVANE_CCACHE})
endif()
