# Links with the fastest linker at hand: mold, else LLVM's lld, else the compiler's default. Most
# of the build's programs are tests that link the same large libraries, so the linker's speed
# shows in every build. NORVANE_LINKER chooses one by name (mold, lld, bfd, gold) or "default".
include(CheckLinkerFlag)

set(NORVANE_LINKER "" CACHE STRING "Linker to use (mold, lld, bfd, gold; default: fastest found)")
if(NORVANE_LINKER STREQUAL "")
    foreach(candidate mold lld)
        check_linker_flag(CXX "-fuse-ld=${candidate}" NORVANE_LINKER_${candidate}_WORKS)
        if(NORVANE_LINKER_${candidate}_WORKS)
            set(NORVANE_LINKER ${candidate} CACHE STRING "" FORCE)
            break()
        endif()
    endforeach()
endif()
if(NORVANE_LINKER AND NOT NORVANE_LINKER STREQUAL "default")
    add_link_options(-fuse-ld=${NORVANE_LINKER})
endif()
