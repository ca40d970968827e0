# FLATCSV_HARDEN: the shipped Linux binaries are hardened as Debian hardens its packages: the C
# library's buffer checks (_FORTIFY_SOURCE=2), the stack protector, relocations made read-only
# once resolved, all of them at start (RELRO, BIND_NOW), and position-independent programs.
# The release's trees of the .debs, the Linux tarball and the Linux wheels set it.
option(FLATCSV_HARDEN "Build with Debian's hardening flags (Linux)" OFF)
if(FLATCSV_HARDEN AND NOT WIN32)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-D_FORTIFY_SOURCE=2>"
                      "$<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong>")
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
