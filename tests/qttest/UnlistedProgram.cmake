# The test that stands for a QtTest program whose slots could not be listed (QtTestSlots.cmake):
# it fails, with what the program said when asked for its list.
#   cmake -Dprogram=PROGRAM -Dcommand=COMMAND -P UnlistedProgram.cmake
if(NOT EXISTS "${program}")
    message(FATAL_ERROR "${program} was not built: its tests did not run")
endif()
execute_process(COMMAND ${command} "${program}" --list
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE listed)
message(FATAL_ERROR "${command} ${program} --list did not list its tests (${listed}); "
    "its tests did not run:\n${output}")
