// The mail-merge file in a word processor's mail merge, set up as the README
// says: every letter holds every field of its record, in its place, whatever
// the record's length, with callers' words kept as typed and letters of
// code page 437 read as such.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/binary.hpp"
#include "tests/office.hpp"

namespace varno::testing {
namespace {

using Records = std::vector<std::vector<std::string>>;

const std::string kMerge = VARNO_SOURCE_DIR "/tests/merge.py";
constexpr int kSkipped = 77;  // merge.py: a part of LibreOffice is missing

// The README's steps of the spreadsheet route, as printed there: a copy
// with a line of column names first, converted by Calc.
const std::string kNameLine = "{ printf 'C1,C2,C3,C4,C5,C6,C7,C8,C9,C10,C11,C12\\r\\n'; cat callers.mm; } > names.mm";
constexpr size_t kNames = 12;
const std::string kToSheet = "--infilter=\"" + kCalcImport + "\" --convert-to ods names.mm";

int Shell(const std::string& command) { return std::system(command.c_str()); }

// What a shell command prints, and its exit status.
struct Output {
  std::string text;
  int status = -1;
};
Output Capture(const std::string& command) {
  Output output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.text.append(buffer, n);
  int status = pclose(pipe);
  output.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return output;
}

// Python-UNO is a module of the Python that the office was built for: the
// one on the PATH, or failing that the one beside soffice.
std::string UnoPython() {
  return Capture(
             "for py in python3 \"$(dirname \"$(command -v soffice)\")/python3\"; do"
             "  \"$py\" -c 'import uno' 2>/dev/null && { printf %s \"$py\"; break; }; done")
      .text;
}

// Each letter as merge.py prints it: a line "Ck=" and the field for each of
// `columns` columns, "--" after it; a field past the record's end is empty.
// Where empty fields hide their paragraphs, their lines are not shown.
std::string Letters(const Records& records, size_t columns, bool empty_hides) {
  std::string letters;
  for (const auto& record : records) {
    for (size_t k = 0; k < columns; ++k) {
      std::string field = k < record.size() ? record[k] : "";
      if (field.empty() && empty_hides) continue;
      letters += "C" + std::to_string(k + 1) + "=" + field + "\n";
    }
    letters += "--\n";
  }
  return letters;
}

class WordProcessor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("command -v soffice >/dev/null") != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    python_ = UnoPython();
    if (python_.empty()) GTEST_SKIP() << "Python-UNO (python3-uno) is not installed";
  }

  // Converts `answers` with the program into `name` in the test's directory.
  void Convert(const std::string& answers, const std::string& name) {
    dir_.Write("answers.txt", answers);
    BinaryRun run = RunVarnoBinary({"answers.txt", name}, dir_.path());
    ASSERT_EQ(run.status, 0) << run.out;
  }

  // The letters of merge.py's jobs, or none where the office lacks Writer,
  // Base or their drivers: skipped_ then says which.
  std::string Merge(const std::string& jobs) {
    Output merged = Capture(InOwnHome(dir_.path().string()) + "'" + python_ + "' '" + kMerge + "' " + jobs + " 2>&1");
    if (merged.status == kSkipped) {
      skipped_ = merged.text;
      return "";
    }
    EXPECT_EQ(merged.status, 0) << merged.text << dir_.Read("soffice.log");
    return merged.text;
  }

  TempDir dir_;
  std::string python_;
  std::string skipped_;
};

// Records of different lengths, the longest neither first nor last, with
// quotes, commas, leading zeros, formula-like answers, empty answers and
// letters of code page 437. The answer file, in code page 437:
const std::string kMixedAnswers =
    "From: O'NEIL, 12-24-89 (23:59)\r\n"
    "A: 1,5\r\n"
    "A:\r\n"
    "**********\r\n"
    "From: J\x9A"
    "RGEN M\x99LLER, 10-11-89 (12:34)\r\n"
    "A: say \"hi\"\r\n"
    "A: a, b\r\n"
    "A: 0042\r\n"
    "A: =1+1\r\n"
    "A: +44\r\n"
    "A: -3\r\n"
    "A: stra\xE1"
    "e \xC9\xCD\xBB\r\n"
    "**********\r\n"
    "FROM: \x8F"
    "SA BERG, 01-02-90 (08:00)\r\n"
    "A: \x80"
    "a va\r\n"
    "A:\r\n"
    "A: 007\r\n"
    "A: \"=A1\"\r\n"
    "**********\r\n";
// Its records, field by field, as the callers typed them.
const Records kMixed = {
    {"O'NEIL", "12-24-89", "23:59", "1,5", ""},
    {"JÜRGEN MÖLLER", "10-11-89", "12:34", "say \"hi\"", "a, b", "0042", "=1+1", "+44", "-3", "straße ╔═╗"},
    {"ÅSA BERG", "01-02-90", "08:00", "Ça va", "", "007", "\"=A1\""},
};

TEST_F(WordProcessor, FromTheSpreadsheetEveryLetterHoldsEveryFieldInItsPlace) {
  ASSERT_NO_FATAL_FAILURE(Convert(kMixedAnswers, "callers.mm"));
  ASSERT_EQ(Shell("cd '" + dir_.path().string() + "' && " + kNameLine), 0);
  ASSERT_EQ(Shell(OfficeCommand(dir_.path().string(), kToSheet + " > soffice.txt 2>&1")), 0)
      << dir_.Read("soffice.txt");
  ASSERT_TRUE(dir_.Has("names.ods")) << dir_.Read("soffice.txt");

  std::string letters = Merge("sheet:names.ods:keep sheet:names.ods:hide");
  if (!skipped_.empty()) GTEST_SKIP() << skipped_;
  // Names past the longest record give columns that are empty in every
  // letter.
  EXPECT_EQ(letters, "== sheet:names.ods:keep\n" + Letters(kMixed, kNames, false) + "== sheet:names.ods:hide\n" +
                         Letters(kMixed, kNames, true));
}

// Records that all have the same length, from the text data source: the
// same kinds of fields, one of them empty.
const std::string kEvenAnswers =
    "From: J\x9A"
    "RGEN M\x99LLER, 10-11-89 (12:34)\r\n"
    "A: say \"hi\"\r\n"
    "A: 0042\r\n"
    "A: =1+1\r\n"
    "**********\r\n"
    "From: O'NEIL, 12-24-89 (23:59)\r\n"
    "A: a, b\r\n"
    "A: +44\r\n"
    "A:\r\n"
    "**********\r\n"
    "FROM: \x8F"
    "SA BERG, 01-02-90 (08:00)\r\n"
    "A: stra\xE1"
    "e \xC9\xCD\xBB\r\n"
    "A: -3\r\n"
    "A: 007\r\n"
    "**********\r\n";
const Records kEven = {
    {"JÜRGEN MÖLLER", "10-11-89", "12:34", "say \"hi\"", "0042", "=1+1"},
    {"O'NEIL", "12-24-89", "23:59", "a, b", "+44", ""},
    {"ÅSA BERG", "01-02-90", "08:00", "straße ╔═╗", "-3", "007"},
};

TEST_F(WordProcessor, FromATextSourceEveryLetterHoldsEveryFieldWhenTheRecordsHaveOneLength) {
  // The text source is a folder: the mail-merge file alone in one.
  std::filesystem::create_directory(dir_.path() / "even");
  ASSERT_NO_FATAL_FAILURE(Convert(kEvenAnswers, "even/callers.mm"));
  std::string letters = Merge("text:even/callers.mm:keep text:even/callers.mm:hide");
  if (!skipped_.empty()) GTEST_SKIP() << skipped_;
  EXPECT_EQ(letters, "== text:even/callers.mm:keep\n" + Letters(kEven, 6, false) + "== text:even/callers.mm:hide\n" +
                         Letters(kEven, 6, true));
}

// Why the README sends records of different lengths through a spreadsheet:
// a text source takes its columns from the first record. A longer record
// loses the fields past them; in the README's own sample a shorter one
// (ALEX POE) gets a column it lacks filled from its last field. Where the
// office reads them right, this fails, and the README's warning goes.
TEST_F(WordProcessor, ATextSourceTakesItsColumnsFromTheFirstRecord) {
  std::filesystem::create_directory(dir_.path() / "mixed");
  ASSERT_NO_FATAL_FAILURE(Convert(kMixedAnswers, "mixed/callers.mm"));
  std::filesystem::create_directory(dir_.path() / "sample");
  std::filesystem::copy_file(VARNO_SOURCE_DIR "/samples/answers.mm", dir_.path() / "sample/answers.mm");
  std::string letters = Merge("text:mixed/callers.mm:keep text:sample/answers.mm:keep");
  if (!skipped_.empty()) GTEST_SKIP() << skipped_;
  Records cut = kMixed;
  for (auto& record : cut) record.resize(kMixed[0].size());
  EXPECT_EQ(letters, "== text:mixed/callers.mm:keep\n" + Letters(cut, kMixed[0].size(), false) +
                         "== text:sample/answers.mm:keep\n" +
                         Letters({{"JOHN DOE", "10-11-89", "12:34", "Blue sky", "From a friend, \"Sam\" at the club"},
                                  {"jane roe", "10-12-89", "08:05", "Green", ""},
                                  {"ALEX POE", "10-13-89", "21:40", "Red, and a little blue", "Red"}},
                                 5, false));
}

TEST(WordProcessorReadme, GivesTheStepsTested) {
  std::string readme = ReadFile(VARNO_SOURCE_DIR "/README.md");
  for (const std::string& step : {kNameLine, "soffice --headless " + kToSheet, std::string("EmptyDbFieldHidesPara")}) {
    EXPECT_NE(readme.find(step), std::string::npos) << step;
  }
}

}  // namespace
}  // namespace varno::testing
