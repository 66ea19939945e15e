// The mail-merge file opened in a spreadsheet with the import options that
// the README gives: every cell holds the field that a csv reader gets, the
// callers' words stay text, and letters of code page 437 read as such.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/binary.hpp"
#include "tests/office.hpp"

namespace varno::testing {
namespace {

// The sheet saved again as tab-separated UTF-8, cells as they are.
const std::string kSheetAsTabs = "csv:Text - txt - csv (StarCalc):9,34,76,1,,0,false,false,false,false,false";
const std::string kCells = VARNO_SOURCE_DIR "/tests/cells.py";

int Shell(const std::string& command) { return std::system(command.c_str()); }

TEST(Spreadsheet, EveryCellHoldsTheFieldACsvReaderGets) {
  if (Shell("command -v soffice >/dev/null") != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  if (Shell("python3 -c 'import csv' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  dir.Write("calls.txt",
            "From: J\x9A"
            "RGEN M\x99LLER, 10-11-89 (12:34)\r\n"
            "A: say \"hi\"\r\n"
            "A: a, b\r\n"
            "A: \"  spaced  \"\r\n"
            "A:\r\n"
            "A: 0123\r\n"
            "A: =1+2\r\n"
            "A: @SUM(A1:A2)\r\n"
            "A: +5\r\n"
            "A: -3\r\n"
            "A: 10-11-89\r\n"
            "A: one\ttwo\r\n"
            "A: stra\xE1"
            "e \xC9\xCD\xBB\r\n"
            "**********\r\n"
            "From:   O'NEIL, 12-24-89 (23:59)\r\n"
            "A: 1,5\r\n"
            "A: TRUE\r\n"
            "A: \r\n"
            "**********\r\n");
  BinaryRun run = RunVarnoBinary({"calls.txt", "calls.mm"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out;
  std::string in_dir = "cd '" + dir.path().string() + "' && ";
  ASSERT_EQ(Shell(in_dir + "python3 '" + kCells + "' rows calls.mm > fields.txt"), 0);
  EXPECT_EQ(dir.Read("fields.txt"),
            "['JÜRGEN MÖLLER', '10-11-89', '12:34', 'say \"hi\"', 'a, b', '\"  spaced  \"', '', '0123', '=1+2', "
            "'@SUM(A1:A2)', '+5', '-3', '10-11-89', 'one\\ttwo', 'straße ╔═╗']\n"
            "[\"  O'NEIL\", '12-24-89', '23:59', '1,5', 'TRUE', '']\n");

  std::string convert =
      OfficeCommand(dir.path().string(), "--infilter=\"" + kCalcImport + "\" --convert-to \"" + kSheetAsTabs +
                                             "\" --outdir sheet calls.mm > soffice.txt 2>&1");
  ASSERT_EQ(Shell(convert), 0) << dir.Read("soffice.txt");
  ASSERT_TRUE(dir.Has("sheet/calls.csv")) << dir.Read("soffice.txt");
  EXPECT_EQ(Shell(in_dir + "python3 '" + kCells + "' compare calls.mm sheet/calls.csv > differ.txt"), 0)
      << dir.Read("differ.txt");
}

TEST(Spreadsheet, TheReadmeGivesTheImportOptionsTested) {
  EXPECT_NE(ReadFile(VARNO_SOURCE_DIR "/README.md").find("--infilter=\"" + kCalcImport + "\""), std::string::npos);
}

}  // namespace
}  // namespace varno::testing
