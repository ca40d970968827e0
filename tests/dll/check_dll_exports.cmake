# Checks a flatcsv DLL's export and import tables with objdump -p: the export table carries the
# DLL's own file name (flatcsv.dll, flatcsv_stdcall.dll) and exactly the names of `expected`,
# undecorated, each at its ordinal, and nothing else: no entry by ordinal only, and an ordinal that
# no function takes left empty; the DLL imports from KERNEL32.dll and msvcrt.dll only.
# Usage: cmake -DLIBRARY=path -DOBJDUMP=objdump -P check_dll_exports.cmake
set(expected flatcsv@1 flatsep@2 flatcsvcpt@3 flatcsv_convert@4 flatcsvW@5 flatsepW@6
             flatcsvcptW@7 flatcsv_convertW@8 flatcsv_convert_cause@9 flatcsv_convert_causeW@10
             flatcsv_stream_new@11 flatcsv_stream_new_layout@12 flatcsv_stream_feed@13
             flatcsv_stream_finish@14 flatcsv_stream_message@15 flatcsv_stream_cause@16
             flatcsv_stream_count@17 flatcsv_stream_piece_start@18 flatcsv_stream_free@19
             flatcsv_piece_of@20 flatcsv_stream_newW@21 flatcsv_stream_new_layoutW@22
             flatcsv_stream_messageW@23 flatcsv_piece_ofW@24)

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
# The address table runs from ordinal 1 to the highest ordinal; one name for each function.
set(ordinals "")
foreach(export IN LISTS expected)
  string(REGEX REPLACE ".*@" "" ordinal "${export}")
  list(APPEND ordinals ${ordinal})
endforeach()
list(SORT ordinals COMPARE NATURAL)
list(GET ordinals -1 highest)
list(LENGTH expected count)
# objdump prints the counts as eight hexadecimal digits.
foreach(value IN ITEMS highest count)
  math(EXPR digits "${${value}}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" digits "${digits}")
  string(LENGTH "${digits}" length)
  math(EXPR zeros "8 - ${length}")
  string(REPEAT "0" ${zeros} padding)
  set(${value}_hex "${padding}${digits}")
endforeach()
expect("${exports_part}" "\n\tExport Address Table[ \t]+${highest_hex}\n"
       "the address table has not ${highest} entries")
expect("${exports_part}" "\n\t\\[Name Pointer/Ordinal\\] Table[ \t]+${count_hex}\n"
       "there are not ${count} names")

# "[ i] +base[ o] rva" lines: the slots that hold a function, one for each name.
string(REGEX MATCH "Export Address Table -- Ordinal Base 1\n((\t\\[[^\n]*\n)*)" _ "${exports_part}")
string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\]" slots "${CMAKE_MATCH_1}")
set(filled "")
foreach(slot IN LISTS slots)
  string(REGEX MATCH "[0-9]+" ordinal "${slot}")
  list(APPEND filled ${ordinal})
endforeach()
list(SORT filled COMPARE NATURAL)
if(NOT filled STREQUAL ordinals)
  message(FATAL_ERROR "the address table holds functions at ordinals '${filled}', expected '${ordinals}'")
endif()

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
list(SORT expected)
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "exports are '${exports}', expected '${expected}'")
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
