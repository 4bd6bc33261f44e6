// codalba-batch --table writes what the window saves after a run with the
// same seed, byte for byte.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "batch_support.h"
#include "core/random/Random.h"
#include "core/text/NumberText.h"
#include "generated_locales.h"
#include "main_window_fixture.h"

namespace {

std::string ReadFile(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SeparatorCase {
  const char* name;
  char32_t separator;  // the window's
  const char* locale;  // the program's, with the same separator
};

void PrintTo(const SeparatorCase& c, std::ostream* os) { *os << c.name << " {" << c.locale << "}"; }

class BatchAndWindow : public MainWindowTest, public ::testing::WithParamInterface<SeparatorCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_FALSE(BatchProgram().isEmpty()) << "CODALBA_BATCH names the program";
    saved = FormatSettings;
    savedLocale = std::setlocale(LC_ALL, nullptr);
    FormatSettings.DecimalSeparator = GetParam().separator;
    MainWindowTest::SetUp();
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    FormatSettings = saved;
    std::setlocale(LC_ALL, savedLocale.c_str());
  }

  // Clicks "Salva Tabella" and names `path` in the dialog, as a user does.
  void SaveTableAs(const QString& path) {
    bool seen = false;
    DialogWatcher watcher([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr) << "expected the save dialog";
      seen = true;
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      dialog->setDirectory(dir.path());
      QApplication::setActiveWindow(dialog);
      name->setFocus();
      name->selectAll();
      QTest::keyClicks(name, QFileInfo(path).fileName());
      static_cast<QDialog*>(dialog)->accept();
    });
    QTest::mouseClick(form->Salva_Tabella_BTN, Qt::LeftButton);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(watcher.boxes.empty());
  }

  QTemporaryDir dir;
  TFormatSettings saved;
  std::string savedLocale;
};

TEST_P(BatchAndWindow, TableFileIsTheWindowsSavedTable) {
  std::vector<std::string> environment = {std::string("LC_ALL=") + GetParam().locale};
  if (std::setlocale(LC_ALL, GetParam().locale) == nullptr) {
    const std::string folder = GeneratedLocales::Instance().FolderFor(GetParam().locale);
    if (folder.empty()) GTEST_SKIP() << GetParam().locale << " cannot be built here";
    environment.push_back("LOCPATH=" + folder);
  }
  // The window saves in UTF-8 too, so both files start with the byte-order mark.
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);

  constexpr std::uint64_t kSeed = 0xC0DA1BA5EED5ULL;
  form->lambda_TXT->setText("12");
  form->temposervizio_TXT->setText("4");
  form->veicoli_TXT->setText("3000");
  RandomSource.SetNextRandomizeSeedForTesting(kSeed);
  {
    DialogWatcher watcher;
    QTest::mouseClick(form->Simula_BTN, Qt::LeftButton);
    ASSERT_TRUE(watcher.boxes.empty());
  }
  ASSERT_EQ(form->Tabella_TXT->RowCount(), 3001);
  const QString windowFile = dir.filePath("window.txt");
  SaveTableAs(windowFile);

  const QString batchFile = dir.filePath("batch.txt");
  const BatchOutcome outcome =
      RunBatch({"--lambda", "12", "--service-time", "4", "--vehicles", "3000", "--seed", std::to_string(kSeed),
                "--table", batchFile.toStdString(), "--draws", "thousandths"},
               environment);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const std::string saved = ReadFile(windowFile);
  ASSERT_GT(saved.size(), 3000U * 40U);
  EXPECT_TRUE(saved == ReadFile(batchFile)) << "the two files differ";
  // The number texts carry the separator.
  const std::string separator = GetParam().separator == U',' ? "\t," : "\t.";
  EXPECT_NE(saved.find(separator), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Separators, BatchAndWindow,
                         ::testing::Values(SeparatorCase{"Point", U'.', "C.UTF-8"},
                                           SeparatorCase{"Comma", U',', "it_IT.UTF-8"}),
                         [](const ::testing::TestParamInfo<SeparatorCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
