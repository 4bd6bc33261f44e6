/*
 * Saves the table through the real dialog and compares the bytes on disk with what the window
 * shows. Simulate fills the table, Save clicks the button while a SaveDialogUser answers the
 * dialog, and ReadBytes, Lines and Cells take the file apart again. Each test works in a temporary
 * folder of its own, so a listing of that folder also reveals leftover files. The cases cover
 * full, empty and reordered tables, cancelling, saving in the middle of a run, lack of memory and
 * targets that cannot be created.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/memory/MemoryGuard.h"
#include "main_window_fixture.h"

namespace {

const std::string kBom = "\xEF\xBB\xBF";
const std::string kHeadingLine =
    "Veicolo\tCasuale X\tT (lambda) [min]\tTempo Arrivo [min]\tCasuale Y\tT (mu) [min]\tTempo Uscita [min]\tTempo "
    "Servizio [min]\r\n";

// Binary mode keeps CR LF as it is on disk. A file that cannot be opened reads as an empty string,
// the same as an empty file.
std::string ReadBytes(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next step. Earlier content is replaced.
void WriteBytes(const QString& path, const std::string& bytes) {
  std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

// Splits the file's text (after the byte-order mark) at CR LF; every line,
// the last included, must end with it.
std::vector<std::string> Lines(const std::string& bytes) {
  // Searching backwards from position 0 can match just at the start, so this is a prefix test.
  std::string text = bytes.rfind(kBom, 0) == 0 ? bytes.substr(kBom.size()) : bytes;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "last line without CR LF";
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // Steps over both characters: in "a\r\nb\r\n" the ends are found at 1 and 4, start moves to 3
    // and then 6, which is the size, and the loop stops with two lines.
    start = end + 2;
  }
  return lines;
}

// Keeps empty cells: "a\t\tb" gives "a", "" and "b", and an empty line gives one empty cell.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    // Without a further tab the count is still huge, and substr cuts it to the rest of the line.
    cells.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return cells;
    start = tab + 1;
  }
}

// What a user does in the save dialog: choose a name and confirm, or cancel
// (empty path). Records the name the dialog offered first.
struct SaveDialogUser {
  QString path;
  QString offered{};
  bool seen = false;

  // The returned function holds a pointer to this object, so the user must outlive the watcher
  // that calls it. A failed ASSERT leaves this function alone, not the test.
  std::function<void(QWidget*)> Answer() {
    return [this](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr) << "expected the save dialog";
      seen = true;
      offered = dialog->selectedFiles().value(0);
      EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
      EXPECT_EQ(dialog->nameFilters(), QStringList{"File di testo semplice (*.txt)"});
      EXPECT_EQ(dialog->defaultSuffix(), "txt");
      EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
      if (path.isEmpty()) {
        dialog->reject();
        return;
      }
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      const QFileInfo target(path);
      const bool folderExists = QFileInfo(target.absolutePath()).isDir();
      // With a missing folder the dialog cannot go there, so the whole path is typed below instead
      // of the bare file name.
      if (folderExists) dialog->setDirectory(target.absolutePath());
      // Typing replaces the offered name only in a focused field, as for a person.
      QApplication::setActiveWindow(dialog);
      name->setFocus();
      name->selectAll();
      QTest::keyClicks(name, folderExists ? target.fileName() : path);
      // QFileDialog declares accept() protected, so the call goes through the public one of
      // QDialog. It is virtual, and the file dialog's own version still runs.
      static_cast<QDialog*>(dialog)->accept();
    };
  }
};

class Export : public MainWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    MainWindowTest::SetUp();
  }

  void Simulate(const char* vehicles) {
    form->veicoli_TXT->setText(vehicles);
    DialogWatcher watcher;
    QTest::mouseClick(form->Simula_BTN, Qt::LeftButton);
  }
  // Clicks "Salva Tabella" and answers the dialog; returns the message boxes shown.
  std::vector<SeenMessageBox> Save(SaveDialogUser& user) {
    // The watcher must exist before the click, because the click does not return until the dialog
    // has been answered.
    DialogWatcher watcher(user.Answer());
    QTest::mouseClick(form->Salva_Tabella_BTN, Qt::LeftButton);
    EXPECT_TRUE(user.seen);
    EXPECT_FALSE(watcher.timedOut);
    return watcher.boxes;
  }
  QString PathOf(const char* name) const { return dir.filePath(name); }

  QTemporaryDir dir;
};

TEST_F(Export, CompletedRunGivesOneLinePerRowInTableOrder) {
  Simulate("25");
  SaveDialogUser user{PathOf("run.txt")};
  EXPECT_TRUE(Save(user).empty());

  const std::string bytes = ReadBytes(user.path);
  ASSERT_EQ(bytes.substr(0, 3), kBom) << "the locale's character set is UTF-8";
  EXPECT_EQ(bytes.substr(3, kHeadingLine.size()), kHeadingLine);
  EXPECT_EQ(kHeadingLine.size(), 118U);
  const std::vector<std::string> lines = Lines(bytes);
  // 25 vehicles and the heading row.
  ASSERT_EQ(lines.size(), 26U);
  for (std::int32_t r = 0; r < 26; ++r) {
    const std::vector<std::string> cells = Cells(lines[static_cast<std::size_t>(r)]);
    ASSERT_EQ(cells.size(), 8U) << "line " << r;
    for (int c = 0; c < 8; ++c) EXPECT_EQ(cells[static_cast<std::size_t>(c)], form->Tabella_TXT->Cells(c, r));
  }
  EXPECT_EQ(form->DialogoSalva->FileName, user.path);
}

TEST_F(Export, EmptyAndHeadingOnlyTables) {
  SaveDialogUser empty{PathOf("empty.txt")};
  Save(empty);
  EXPECT_EQ(ReadBytes(empty.path), kBom);

  // The refused input shows one message box but leaves the heading row in the table, so the next
  // file holds the mark and that row.
  form->veicoli_TXT->setText("x");
  DialogWatcher refused;
  QTest::mouseClick(form->Simula_BTN, Qt::LeftButton);
  ASSERT_EQ(refused.boxes.size(), 1U);
  SaveDialogUser heading{PathOf("heading.txt")};
  Save(heading);
  EXPECT_EQ(ReadBytes(heading.path), kBom + kHeadingLine);
}

TEST_F(Export, ReplacesAnExistingFileWithoutAQuestion) {
  const QString path = PathOf("old.txt");
  // Far longer than the new content, so a file that was overwritten but not cut short would still
  // show an 'x'. The heading has just a capital X.
  WriteBytes(path, std::string(100000, 'x'));
  Simulate("2");
  SaveDialogUser user{path};
  Save(user);
  const std::string bytes = ReadBytes(path);
  EXPECT_EQ(Lines(bytes).size(), 3U);
  EXPECT_EQ(bytes.find('x'), std::string::npos);
}

TEST_F(Export, MovedColumnIsSavedWhereItIsShown) {
  Simulate("3");
  // Moving section 0 to place 3 shows the columns as 1, 2, 3, 0, 4 and so on, which puts the
  // vehicle number at index 3 of each saved line.
  form->Tabella_TXT->horizontalHeader()->moveSection(0, 3);
  SaveDialogUser user{PathOf("moved.txt")};
  Save(user);
  const std::vector<std::string> lines = Lines(ReadBytes(user.path));
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(lines[0].rfind("Casuale X\tT (lambda) [min]\tTempo Arrivo [min]\tVeicolo\tCasuale Y\t", 0), 0U) << lines[0];
  for (std::size_t r = 1; r < 4; ++r) EXPECT_EQ(Cells(lines[r])[3], std::to_string(r));
}

TEST_F(Export, CancelChangesNothingAndKeepsTheOfferedName) {
  Simulate("3");
  SaveDialogUser first{PathOf("first.txt")};
  Save(first);
  const std::string saved = ReadBytes(first.path);

  Simulate("5");
  SaveDialogUser cancel{QString()};
  EXPECT_TRUE(Save(cancel).empty());
  EXPECT_EQ(QFileInfo(cancel.offered), QFileInfo(first.path)) << "the second dialog offers the first path";
  // The table now holds five vehicles, so a write despite the cancel would change these bytes.
  EXPECT_EQ(ReadBytes(first.path), saved);
  EXPECT_EQ(form->DialogoSalva->FileName, first.path);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"first.txt"});

  SaveDialogUser again{QString()};
  Save(again);
  EXPECT_EQ(QFileInfo(again.offered), QFileInfo(first.path)) << "still offered after a cancel";
}

TEST_F(Export, SaveDuringARunHoldsTheRowsSoFarAndTheRunCompletes) {
  form->veicoli_TXT->setText("4000");
  SaveDialogUser user{PathOf("during.txt")};
  DialogWatcher watcher(user.Answer());
  // A due timer is handled after every vehicle, so the click lands inside the
  // run whatever the machine's speed; the rows it finds are recorded.
  std::int32_t rowsAtClick = -1;
  QTimer poke;
  // An interval of zero makes the timer due on each pass of the event loop.
  poke.setInterval(0);
  QObject::connect(&poke, &QTimer::timeout, [&] {
    if (rowsAtClick >= 0 || app->HandlerDepth() == 0 || form->Tabella_TXT->RowCount() < 50) return;
    // Set before the click, since the timer also fires while the dialog is open and the first
    // guard must then stop a second click.
    rowsAtClick = form->Tabella_TXT->RowCount();
    QTest::mouseClick(form->Salva_Tabella_BTN, Qt::LeftButton);
  });
  poke.start();
  QTest::mouseClick(form->Simula_BTN, Qt::LeftButton);
  poke.stop();

  ASSERT_GE(rowsAtClick, 50) << "no click during the run";
  ASSERT_LT(rowsAtClick, 4001) << "the click came after the last vehicle";
  EXPECT_EQ(form->Tabella_TXT->RowCount(), 4001);
  // The run waits while the dialog is open: the file holds the rows of the click.
  const std::vector<std::string> lines = Lines(ReadBytes(user.path));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(rowsAtClick));
  EXPECT_EQ(lines[0] + "\r\n", kHeadingLine);
  for (std::size_t r = 1; r < lines.size(); ++r) {
    const std::vector<std::string> cells = Cells(lines[r]);
    ASSERT_EQ(cells.size(), 8U);
    ASSERT_EQ(cells[0], std::to_string(r));
    // Compares with the table after the run has ended, so rows already saved must not change
    // later.
    ASSERT_EQ(cells[7], form->Tabella_TXT->Cells(7, static_cast<std::int32_t>(r)));
  }
  EXPECT_FALSE(form->T_TXT->Text().isEmpty()) << "the run went on to its results";
}

TEST_F(Export, SaveThatCannotGetMemoryFailsAndLeavesTheFileAlone) {
  const QString path = PathOf("kept.txt");
  WriteBytes(path, "earlier content");
  Simulate("20");
  // Set after Simulate so that the run itself has its memory, with the available amount reported
  // as exactly the reserve.
  MemoryGuard::SetAvailableSourceForTesting([] { return MemoryGuard::kReserveBytes; });
  SaveDialogUser user{path};
  const std::vector<SeenMessageBox> boxes = Save(user);
  // Restored before the first ASSERT, which could leave the test early and pass the override on to
  // later tests.
  MemoryGuard::SetAvailableSourceForTesting({});
  ASSERT_EQ(boxes.size(), 1U);
  EXPECT_EQ(boxes[0].text, "Out of memory.");
  EXPECT_EQ(ReadBytes(path), "earlier content");
  // Hidden files are listed too, so a partly written file under a dotted name would also be found.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"kept.txt"});
}

struct BadTarget {
  const char* name;
  const char* relative;  // below the test folder, which holds a regular file "plain"
  const char* systemText;
};

// GoogleTest finds this by argument type and uses it to describe the parameter in its output.
void PrintTo(const BadTarget& c, std::ostream* os) {
  *os << c.name << " {" << ::testing::PrintToString(c.relative) << "}";
}

class ExportErrors : public Export, public ::testing::WithParamInterface<BadTarget> {};

TEST_P(ExportErrors, ReportCannotCreateWithTheFullPathAndWriteNothing) {
  WriteBytes(PathOf("plain"), "keep");
  Simulate("2");
  const QString target = dir.path() + "/" + GetParam().relative;
  SaveDialogUser user{target};
  const std::vector<SeenMessageBox> boxes = Save(user);
  ASSERT_EQ(boxes.size(), 1U);
  EXPECT_EQ(boxes[0].title, "Error");
  // Passing both texts to one arg() call fills the places in a single pass, so a percent sign in
  // the path is not taken for a placeholder.
  EXPECT_EQ(boxes[0].text, QString("Cannot create file \"%1\". %2.").arg(target, GetParam().systemText));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"plain"});
  EXPECT_EQ(ReadBytes(PathOf("plain")), "keep");
  EXPECT_EQ(form->Tabella_TXT->RowCount(), 3) << "the table is unchanged";
}

// One target lies in a folder that does not exist, the other treats the file "plain" as a folder.
// The names become part of the test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, ExportErrors,
                         ::testing::Values(BadTarget{"MissingFolder", "missing/out.txt", "No such file or directory"},
                                           BadTarget{"UnderARegularFile", "plain/out.txt", "Not a directory"}),
                         [](const ::testing::TestParamInfo<BadTarget>& info) { return std::string(info.param.name); });

}  // namespace
