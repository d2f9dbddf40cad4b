# A QtTest program whose slots cannot be listed fails a run by label, rather than leaving its
# tests out of a run that then passes. Each case lists the tests of a stand-in program through
# QtTestSlots.cmake, with the labels norvane_add_qttest gives, in a test folder of its own, and
# runs `ctest -L unit` there.
#   cmake -DSLOTS=QtTestSlots.cmake -DWORK=FOLDER -DCTEST=ctest -P unlisted_program_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# case <name> <expected: pass|fail> <program's shell script, or "missing">
function(check_case name expected script)
    set(folder "${WORK}/${name}")
    file(MAKE_DIRECTORY "${folder}")
    set(program "${folder}/program")
    if(NOT script STREQUAL "missing")
        file(WRITE "${program}" "#!/bin/sh\n${script}\n")
        file(CHMOD "${program}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    endif()
    file(WRITE "${folder}/CTestTestfile.cmake"
        "set(program [==[${program}]==])\n"
        "set(command [==[]==])\n"
        "set(cmake [==[${CMAKE_COMMAND}]==])\n"
        "set(tests_variable program_TESTS)\n"
        "include([==[${SLOTS}]==])\n"
        "if(program_TESTS)\n"
        "    set_tests_properties(\${program_TESTS} PROPERTIES LABELS unit)\n"
        "endif()\n")
    execute_process(COMMAND "${CTEST}" --test-dir "${folder}" -L unit --output-on-failure
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    # CMake wraps its messages' lines.
    string(REGEX REPLACE "[ \n]+" " " flat "${output}")
    if(expected STREQUAL "pass" AND NOT status EQUAL 0)
        message(SEND_ERROR "${name}: the run failed:\n${output}")
    elseif(expected STREQUAL "fail" AND (status EQUAL 0 OR NOT output MATCHES "program\\.unlisted"))
        message(SEND_ERROR "${name}: the run did not fail on the unlisted program:\n${output}")
    elseif(expected STREQUAL "fail" AND NOT flat MATCHES "${ARGN}")
        message(SEND_ERROR "${name}: the failure does not say \"${ARGN}\":\n${output}")
    endif()
endfunction()

# A program that lists its slots runs each: the cases below fail only for want of a list.
check_case(lists pass [=[
if [ "$1" = --list ]; then echo "Sample first"; echo "Sample second"; exit 0; fi
[ "$1" = Sample ] && { [ "$2" = first ] || [ "$2" = second ]; }]=])
check_case(not-built fail missing "was not built")
check_case(list-fails fail [=[echo "cannot load a library" >&2; exit 127]=]
    "cannot load a library")
check_case(list-crashes fail [=[kill -SEGV $$]=] "did not list")
