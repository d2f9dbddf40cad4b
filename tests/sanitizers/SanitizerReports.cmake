# cmake -DFOLDER=<folder> -DACTION=clear|check -P SanitizerReports.cmake
#   clear: empties the folder the sanitizers write their reports into, before the tests run;
#   check: prints every report found there after the tests and fails when there is one.
if(ACTION STREQUAL "clear")
    file(REMOVE_RECURSE ${FOLDER})
    file(MAKE_DIRECTORY ${FOLDER})
elseif(ACTION STREQUAL "check")
    file(GLOB reports ${FOLDER}/*)
    if(reports)
        foreach(report IN LISTS reports)
            file(READ ${report} text)
            message("${report}:\n${text}")
        endforeach()
        list(LENGTH reports count)
        message(FATAL_ERROR "${count} sanitizer report(s) in ${FOLDER}")
    endif()
else()
    message(FATAL_ERROR "ACTION must be clear or check")
endif()
