# Checks a flatcsv DLL's export and import tables with objdump -p: the export table carries the
# DLL's own file name (flatcsv.dll, flatcsv_stdcall.dll) and exactly flatcsv, flatsep,
# flatcsvcpt and flatcsv_convert, undecorated, at ordinals 1 to 4, and nothing else; the DLL imports from
# KERNEL32.dll and msvcrt.dll only.
# Usage: cmake -DLIBRARY=path -DOBJDUMP=objdump -P check_dll_exports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump -p failed on ${LIBRARY}")
endif()
string(REGEX MATCH "\nThe Export Tables [^\n]*\n(.*)" _ "${dump}")
set(exports_part "${CMAKE_MATCH_1}")

function(expect part pattern what)
  if(NOT "${part}" MATCHES "${pattern}")
    message(FATAL_ERROR "${what}:\n${part}")
  endif()
endfunction()
get_filename_component(name "${LIBRARY}" NAME)
string(REPLACE "." "\\." name_pattern "${name}")
expect("${exports_part}" "\nName[ \t]+[0-9a-f]+ ${name_pattern}\n" "the export table is not named ${name}")
expect("${exports_part}" "\nOrdinal Base[ \t]+1\n" "the ordinals do not start at 1")
# Four slots in the address table (so no entry by ordinal only) and four names.
expect("${exports_part}" "\n\tExport Address Table[ \t]+0+4\n" "the address table has not 4 entries")
expect("${exports_part}" "\n\t\\[Name Pointer/Ordinal\\] Table[ \t]+0+4\n" "there are not 4 names")

# "[ i] name" lines: the name's ordinal is the ordinal base plus i.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n((\t\\[[^\n]*\n)*)" _ "${exports_part}")
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]+" entries "${CMAKE_MATCH_1}")
set(exports "")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "\\[ *([0-9]+)\\] (.+)" _ "${entry}")
  math(EXPR ordinal "${CMAKE_MATCH_1} + 1")
  list(APPEND exports "${CMAKE_MATCH_2}@${ordinal}")
endforeach()
list(SORT exports)
if(NOT exports STREQUAL "flatcsv@1;flatcsv_convert@4;flatcsvcpt@3;flatsep@2")
  message(FATAL_ERROR "exports are '${exports}', expected flatcsv@1;flatcsv_convert@4;flatcsvcpt@3;flatsep@2")
endif()

string(REGEX MATCHALL "\n\tDLL Name: [^\n]+" imports "${dump}")
set(dlls "")
foreach(import IN LISTS imports)
  string(REGEX REPLACE "^\n\tDLL Name: " "" import "${import}")
  list(APPEND dlls "${import}")
endforeach()
list(SORT dlls)
if(NOT dlls STREQUAL "KERNEL32.dll;msvcrt.dll")
  message(FATAL_ERROR "imports are '${dlls}', expected KERNEL32.dll;msvcrt.dll")
endif()
message(STATUS "exports: ${exports}; imports: ${dlls}")
