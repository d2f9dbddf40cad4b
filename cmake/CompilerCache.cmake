# Compiles through ccache where it is installed (unless a launcher is given). Paths under the
# source folder are hashed relative to it and the build folder's own path is left out, so that a
# fresh clone in another folder (as continuous integration makes) finds what any other clone
# compiled. The sloppiness lets ccache cache the compilations that use precompiled headers.
find_program(NORVANE_CCACHE ccache)
if(NORVANE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_CXX_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env
        CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
        CCACHE_NOHASHDIR=1
        CCACHE_SLOPPINESS=pch_defines,time_macros
        ${NORVANE_CCACHE})
endif()
