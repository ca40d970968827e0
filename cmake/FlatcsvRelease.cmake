# What scripts/release.sh packs from this tree, in release-manifest.txt: the version, the summary,
# the archive's platform, the library and the program that a wheel of this tree bundles, the
# wheel's platform tag when the tree makes a wheel (the Windows trees, and the Linux trees whose
# preset names it in FLATCSV_WHEEL_PLATFORM), and for
# a Windows tree every file of the zip with its place in it (the packer adds README.txt,
# LICENSE.txt and bindings/); a Linux tree's archive is its `cmake --install` tree.
# The target flatcsv_release_files builds the shipped files alone.
set(manifest "version\t${PROJECT_VERSION}\nsummary\t${PROJECT_DESCRIPTION}\n")
string(APPEND manifest "library\t$<TARGET_FILE:flatcsv>\nprogram\t$<TARGET_FILE:flatcsv_tool>\n")
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    string(APPEND manifest "platform\twindows-x86\nwheel\twin32\n")
  else()
    string(APPEND manifest "platform\twindows-x64\nwheel\twin_amd64\n")
  endif()
  set(shipped flatcsv flatcsv_tool)
  set(bin "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  string(APPEND manifest
         "file\tbin/flatcsv.dll\t$<TARGET_FILE:flatcsv>\n"
         "file\tbin/flatcsv.exe\t$<TARGET_FILE:flatcsv_tool>\n"
         "file\tlib/flatcsv.lib\t${bin}/flatcsv.lib\n"
         "file\tlib/libflatcsv.dll.a\t$<TARGET_LINKER_FILE:flatcsv>\n"
         "file\tlib/flatcsv.def\t${PROJECT_SOURCE_DIR}/cmake/flatcsv.def\n"
         "file\tinclude/flatcsv.h\t${PROJECT_SOURCE_DIR}/include/flatcsv.h\n")
  if(TARGET flatcsv_stdcall)
    list(APPEND shipped flatcsv_stdcall)
    string(APPEND manifest
           "file\tstdcall/bin/flatcsv_stdcall.dll\t$<TARGET_FILE:flatcsv_stdcall>\n"
           "file\tstdcall/lib/flatcsv_stdcall.lib\t${bin}/flatcsv_stdcall.lib\n"
           "file\tstdcall/lib/libflatcsv_stdcall.dll.a\t$<TARGET_LINKER_FILE:flatcsv_stdcall>\n"
           "file\tstdcall/lib/flatcsv_stdcall.def\t${PROJECT_SOURCE_DIR}/cmake/flatcsv_stdcall.def\n")
  endif()
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" platform)
  string(APPEND manifest "platform\t${platform}\n")
  set(FLATCSV_WHEEL_PLATFORM "" CACHE STRING
      "The platform tag of the Linux wheel made of this tree, none when empty")
  if(FLATCSV_WHEEL_PLATFORM)
    string(APPEND manifest "wheel\t${FLATCSV_WHEEL_PLATFORM}\n")
  endif()
  set(shipped flatcsv flatcsv_tool)
endif()
file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/release-manifest.txt" CONTENT "${manifest}")
add_custom_target(flatcsv_release_files DEPENDS ${shipped})
