# Runs HOST with a fresh, empty FOLDER and the target's LINE_END word ("lf" or "crlf") as its
# arguments, then ARGS if given, under EMULATOR when one is given (EMULATOR and ARGS: words
# separated by "|").
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND ${emulator} "${HOST}" "${FOLDER}" "${LINE_END}" ${arguments}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${HOST} exited with ${result}")
endif()
