// The folder that a test of the built tool runs it in: a fresh temporary folder holding a small
// data file (data.dat: three CR LF lines, the last one short), its layout (layout.txt: CODE and
// NAME) and an empty folder out/.
#ifndef FLATCSV_TESTS_SUPPORT_TOOL_FOLDER_H_
#define FLATCSV_TESTS_SUPPORT_TOOL_FOLDER_H_

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.h"

#ifndef FLATCSV_TOOL
#error "FLATCSV_TOOL must name the built flatcsv program"
#endif

namespace flat::testing {

class ToolFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "data.dat", "001SMITH\r\n002JONES\r\n003\r\n");
    write_file(dir / "layout.txt", "CODE;0;3\r\nNAME;3;5\r\n");
    std::filesystem::create_directory(dir / "out");
  }

  TempDir dir;
};

}  // namespace flat::testing

#endif  // FLATCSV_TESTS_SUPPORT_TOOL_FOLDER_H_
