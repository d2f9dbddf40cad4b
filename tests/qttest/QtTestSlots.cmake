# Makes each test slot of a QtTest program (qt_test_main.cpp) a CTest test of its own, run in a
# process of its own. CTest reads this each time it starts, through the file norvane_add_qttest
# generates for the program, which sets
#   program         the test program
#   command         what runs it before its arguments: a launcher, the cross build's emulator, or
#                   nothing
#   cmake           the cmake program, which runs the stand-in below
#   tests_variable  the variable that receives the names of the tests made here
# A program that is not built or cannot list its slots (it fails to start, say, or its emulator
# is missing) stands as one test that fails and shows why. It is named in the tests variable
# like every slot, so that it gets the program's labels: a run by label fails with it rather
# than passing without the program's tests.
set(${tests_variable})
get_filename_component(program_name "${program}" NAME)
if(EXISTS "${program}")
    execute_process(COMMAND ${command} "${program}" --list
        OUTPUT_VARIABLE slots ERROR_QUIET RESULT_VARIABLE listed)
endif()
if(NOT EXISTS "${program}" OR NOT listed EQUAL 0)
    add_test("${program_name}.unlisted" "${cmake}" "-Dprogram=${program}" "-Dcommand=${command}"
        -P "${CMAKE_CURRENT_LIST_DIR}/UnlistedProgram.cmake")
    list(APPEND ${tests_variable} "${program_name}.unlisted")
    return()
endif()
string(REPLACE "\n" ";" slots "${slots}")
foreach(slot IN LISTS slots)
    if(slot MATCHES "^(.*::)?([^ :]+) (.+)$")
        set(test "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
        string(REPLACE " " ";" arguments "${slot}")
        add_test("${test}" ${command} "${program}" ${arguments})
        list(APPEND ${tests_variable} "${test}")
    endif()
endforeach()
