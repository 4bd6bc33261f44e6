/*
 * Compares two ways of producing the same file: a writer that takes lines or vehicle rows one at a
 * time, and a TStringList that gathers the lines and saves them in one go. The parameterised cases
 * feed both from the same lines under several locales; the table test feeds both from the same
 * vehicles, joining the list's lines by hand. Commit has to come before the written file is read,
 * because its name appears in the folder only then. The last test leaves Commit out and expects
 * the earlier file untouched.
 */
#include "core/reports/TableFile.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/files/LineFileWriter.h"
#include "core/files/StringList.h"
#include "core/random/Random.h"
#include "file_test_support.h"
#include "generated_locales.h"

namespace {

// Lines written one by one give the file a list of the same lines gives,
// whatever the code set, also across many buffer flushes.
struct LinesCase {
  std::string name;
  std::string locale;
  std::vector<std::string> lines;
  // In the 60000 case the two lines hold 13 and 10 bytes, so 1,380,000 bytes pass through the
  // writer before line ends are counted.
  int repeat;  // the lines, this many times over
};

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name << " {locale " << c.locale << "}"; }

class LineFile : public TempFolderTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(LineFile, IsTheSavedList) {
  const LinesCase& c = GetParam();
  // Must run before anything is written, since the locale is process-wide state that the
  // conversion depends on.
  if (!GeneratedLocales::Instance().Use(c.locale)) GTEST_SKIP() << "locale " << c.locale << " cannot be built here";
  TStringList list;
  TLineFileWriter writer(At("streamed.txt"));
  for (int i = 0; i < c.repeat; ++i) {
    for (const std::string& line : c.lines) {
      list.Add(line);
      writer.Add(line);
    }
  }
  EXPECT_EQ(TreeOf(m_dir).count("streamed.txt"), 0U) << "the name is taken only on Commit";
  writer.Commit();
  list.SaveToFile(At("saved.txt"));
  const std::string saved = ReadBytes(At("saved.txt"));
  EXPECT_TRUE(ReadBytes(At("streamed.txt")) == saved) << "the files differ";
  // The exact set of names also catches a temporary file left behind by either way of saving.
  EXPECT_EQ(TreeOf(m_dir), (std::set<std::string>{"saved.txt", "streamed.txt"}));
}

// The literals are split before the digit 5 because a hex escape takes in every hex digit that
// follows it. NoLine adds nothing to either side, so it compares what each writes for an empty
// list.
INSTANTIATE_TEST_SUITE_P(Cases, LineFile,
                         ::testing::Values(LinesCase{"Utf8ManyFlushes",
                                                     "C.UTF-8",
                                                     {"1\t,500\t12,250",
                                                      "caff\xC3\xA8\t\xD9\xAB"
                                                      "5"},
                                                     60000},
                                           LinesCase{
                                               "AsciiThenLatin1", "it_IT.ISO-8859-1", {"1\t,500", "caff\xC3\xA8"}, 3},
                                           LinesCase{"SeparatorLatin1Lacks",
                                                     "it_IT.ISO-8859-1",
                                                     {"2\t\xD9\xAB"
                                                      "5"},
                                                     40000},
                                           LinesCase{"Ebcdic", "C.IBM037", {"Veicolo\t1", "2\t.5"}, 2},
                                           LinesCase{"NoLine", "C.UTF-8", {}, 0}),
                         [](const ::testing::TestParamInfo<LinesCase>& info) { return info.param.name; });

class TableFile : public TempFolderTest {};

// The window's rows: the heading texts, then each vehicle's row texts.
TEST_F(TableFile, IsTheHeadingAndTheRowTextsJoinedByTabs) {
  ASSERT_TRUE(GeneratedLocales::Instance().Use("C.UTF-8"));
  const TFormatSettings comma{U','};
  TStringList list;
  std::string line;
  for (int c = 0; c < kRunColumnCount; ++c) {
    if (c != 0) line += '\t';
    line += RunColumns[static_cast<std::size_t>(c)].Heading;
  }
  list.Add(line);

  TTableFileWriter writer(At("table.txt"), comma);
  TRandom random(2024);
  TRun run(15.0, 2.0);
  run.Start(random);
  TRowTexts texts;
  run.Vehicles(5000, [&](const TVehicleRow& vehicle, std::int64_t) {
    writer.Add(vehicle);
    texts.Format(vehicle, comma);
    // Assignment drops the previous vehicle's line, so one string serves the heading and then each
    // row.
    line = texts[0];
    for (int c = 1; c < kRunColumnCount; ++c) {
      line += '\t';
      line += texts[c];
    }
    list.Add(line);
  });
  writer.Commit();
  list.SaveToFile(At("list.txt"));
  const std::string table = ReadBytes(At("table.txt"));
  EXPECT_TRUE(table == ReadBytes(At("list.txt"))) << "the files differ";
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
  // the UTF-8 byte order mark, then the headings.
  EXPECT_EQ(table.rfind("\xEF\xBB\xBFVeicolo\tCasuale X\t", 0), 0U);
  EXPECT_NE(table.find("\r\n1\t,000\t,000\t,000\t,"), std::string::npos);
}

TEST_F(TableFile, DroppedBeforeCommitLeavesTheOldFile) {
  WriteBytes(At("table.txt"), "earlier content");
  {
    TTableFileWriter writer(At("table.txt"), TFormatSettings{});
    TRandom random(1);
    TRun run(15.0, 2.0);
    run.Start(random);
    // The closing brace below destroys the writer with rows added but no Commit, which is the case
    // under test.
    run.Vehicles(100000, [&](const TVehicleRow& vehicle, std::int64_t) { writer.Add(vehicle); });
  }
  EXPECT_EQ(ReadBytes(At("table.txt")), "earlier content");
  EXPECT_EQ(TreeOf(m_dir), std::set<std::string>{"table.txt"});
}

}  // namespace
