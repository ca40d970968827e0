# Checks that the shared library exports exactly the C functions of flatcsv.h and carries its
# SONAME.
# Usage: cmake -DLIBRARY=path -DNM=nm -DREADELF=readelf -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(SORT names)
set(expected "flatcsv;flatcsv_convert;flatcsv_convert_cause;flatcsv_piece_of;flatcsv_stream_cause;flatcsv_stream_count;flatcsv_stream_feed;flatcsv_stream_finish;flatcsv_stream_free;flatcsv_stream_message;flatcsv_stream_new;flatcsv_stream_new_layout;flatcsv_stream_piece_start;flatcsvcpt;flatsep")
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported symbols are '${names}', expected ${expected}")
endif()
execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "Library soname: \\[libflatcsv\\.so\\.1\\]")
  message(FATAL_ERROR "SONAME libflatcsv.so.1 missing:\n${dynamic}")
endif()
message(STATUS "exports: ${names}; SONAME libflatcsv.so.1")
