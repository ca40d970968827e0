# The same sources give the same bytes from any build folder and at any time: no path of the
# source or the build tree reaches what the compiler writes (__FILE__, debugging information), and
# no link timestamp goes into a Windows DLL or program (its PE header and export table hold 0).
# Included before any target is defined.
if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
                      "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>")
endif()
if(MINGW)
  add_link_options(LINKER:--no-insert-timestamp)
endif()
