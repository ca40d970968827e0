# Runs HOST with a fresh, empty FOLDER and the target's LINE_END word ("lf" or "crlf") as its
# arguments, under EMULATOR (a command whose words are separated by "|") when one is given.
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} "${HOST}" "${FOLDER}" "${LINE_END}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${HOST} exited with ${result}")
endif()
