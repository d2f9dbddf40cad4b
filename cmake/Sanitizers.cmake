# Check builds: the whole tree compiled with runtime checkers. Each wants a build folder of its own
# (scripts/run-checks.sh makes them); the address and thread sanitizers cannot share a process.
#
#   NORVANE_SANITIZE          address and undefined-behaviour sanitizers
#   NORVANE_SANITIZE_THREADS  thread sanitizer
#   NORVANE_FUZZ              libFuzzer targets (Clang only), with every library instrumented for
#                             coverage, addresses and undefined behaviour
option(NORVANE_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)
option(NORVANE_SANITIZE_THREADS "Build with the thread sanitizer" OFF)
option(NORVANE_FUZZ "Build the libFuzzer targets (Clang only)" OFF)

if(NORVANE_SANITIZE_THREADS AND (NORVANE_SANITIZE OR NORVANE_FUZZ))
    message(FATAL_ERROR "The thread sanitizer cannot be combined with the address sanitizer")
endif()
if(NORVANE_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "NORVANE_FUZZ needs Clang's libFuzzer: configure with CXX=clang++")
endif()

# The check builds are for finding faults, not for speed: light optimisation and line tables only
# keep their stack traces exact and their compile time short.
if(NORVANE_SANITIZE OR NORVANE_SANITIZE_THREADS OR NORVANE_FUZZ)
    add_compile_options(-O1 -g1)
endif()

# Undefined behaviour stops the program at its first report instead of printing and going on, so
# that a report cannot pass unnoticed in a test that still succeeds.
if(NORVANE_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
if(NORVANE_SANITIZE_THREADS)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
if(NORVANE_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
