# Runs an example host on the shipped customers example in a fresh FOLDER and compares what it
# wrote with the files in EXPECTED; then runs it on a data file that does not exist, which must
# fail with exit status 1 and, when NAMES_PATH is set, name that file in its message.
#   HOST      the host's command, its words separated by "|"
#   ENV       NAME=VALUE settings for the host, separated by "|" (may be empty)
#   EXAMPLES  the examples folder; FOLDER the scratch folder; EXPECTED the expected files' folder
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
string(REPLACE "|" ";" host "${HOST}")
string(REPLACE "|" ";" env "${ENV}")

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${env} ${host} "${EXAMPLES}/customers.dat" CUSTOMERS.CSV
          "${FOLDER}" "${EXAMPLES}/customers.layout"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
message(STATUS "${output}${error}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the host exited with ${result} on the customers example")
endif()
foreach(name CUSTOMERS.CSV schema.ini)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${FOLDER}/${name}"
                          "${EXPECTED}/${name}" RESULT_VARIABLE different)
  if(different)
    file(READ "${FOLDER}/${name}" written)
    message(FATAL_ERROR "${name} differs from ${EXPECTED}/${name}; it holds:\n${written}")
  endif()
endforeach()

set(missing "${FOLDER}/missing.dat")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${env} ${host} "${missing}" CUSTOMERS.CSV "${FOLDER}"
          "${EXAMPLES}/customers.layout"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
message(STATUS "${output}${error}")
if(NOT result EQUAL 1)
  message(FATAL_ERROR "the host exited with ${result} on a missing data file, not with 1")
endif()
if(NAMES_PATH AND NOT "${output}${error}" MATCHES "missing\\.dat")
  message(FATAL_ERROR "the host's message does not name the missing data file")
endif()
file(REMOVE_RECURSE "${FOLDER}")
