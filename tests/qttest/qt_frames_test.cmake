# An error that a handler lets out into Qt's frames ends a QtTest program on every architecture,
# as on 32-bit ARM (qt_frames_unwind_as_on_arm.cpp); one caught in the handler does not.
#   cmake -DPROBE=qt_frames_probe -P qt_frames_test.cmake
foreach(case inside beyond)
    execute_process(COMMAND "${PROBE}" ${case}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(case STREQUAL "inside" AND NOT status EQUAL 0)
        message(SEND_ERROR "an error caught in its handler ended the program (${status}):\n${output}")
    elseif(case STREQUAL "beyond" AND status MATCHES "^[0-9]+$")
        message(SEND_ERROR "an error passed Qt's frames (exit status ${status}):\n${output}")
    elseif(case STREQUAL "beyond" AND NOT output MATCHES "nothing caught.*a handler's error")
        message(SEND_ERROR "the program ended without naming the error (${status}):\n${output}")
    endif()
endforeach()
