// The window on a machine short of memory: small work goes through, a run
// that outgrows a control group's limit stops with its rows kept.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "core/memory/MemoryGuard.h"
#include "main_window_fixture.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Figures the memory guard reads, for one test.
class InjectedMemory {
 public:
  InjectedMemory() = default;
  // The guard's sources are set through static calls and outlast a test, so all three are emptied
  // here, even when an ASSERT leaves the test early. The group source below captures the fixture
  // and must not be called once that fixture is gone.
  ~InjectedMemory() {
    MemoryGuard::SetTotalSourceForTesting({});
    MemoryGuard::SetAvailableSourceForTesting({});
    MemoryGuard::SetGroupSourceForTesting({});
  }
  InjectedMemory(const InjectedMemory&) = delete;
  InjectedMemory& operator=(const InjectedMemory&) = delete;
};

class WindowMemory : public MainWindowTest {
 protected:
  // Changes the vehicle count and leaves the other inputs as they are. The click is handled
  // synchronously, so the run is over on return.
  void Run(const char* vehicles) {
    form->veicoli_TXT->setText(vehicles);
    QTest::mouseClick(form->Simula_BTN, Qt::LeftButton);
  }
  std::int32_t Rows() const { return form->Tabella_TXT->RowCount(); }
  std::uint64_t TableBytes() const { return form->Tabella_TXT->Model()->Store().AllocatedBytes(); }
};

TEST_F(WindowMemory, SmallMachineWithLittleAvailableRunsAndSaves) {
  const InjectedMemory injected;
  MemoryGuard::SetTotalSourceForTesting([] { return 2048 * kMiB; });
  MemoryGuard::SetAvailableSourceForTesting([] { return 200 * kMiB; });

  DialogWatcher runWatcher;
  Run("1000");
  EXPECT_TRUE(runWatcher.boxes.empty());
  ASSERT_EQ(Rows(), 1001);
  EXPECT_FALSE(form->T_TXT->Text().isEmpty());

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("run.txt");
  // Set up before the click, which does not return until the modal dialog closes. The name goes
  // into the line edit of Qt's own file dialog, found by its object name.
  DialogWatcher saveWatcher([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(dir.path());
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("run.txt");
    // QFileDialog declares accept() protected; calling it through QDialog is allowed and still
    // reaches the override.
    static_cast<QDialog*>(dialog)->accept();
  });
  QTest::mouseClick(form->Salva_Tabella_BTN, Qt::LeftButton);
  EXPECT_EQ(saveWatcher.otherDialogs, 1);
  EXPECT_TRUE(saveWatcher.boxes.empty());
  std::ifstream in(path.toStdString(), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 1001);
}

// A group limited to 512 MiB, of which others already use 480 MiB: the run
// takes what is left but the reserve, then stops as the guard says.
TEST_F(WindowMemory, RunUnderAGroupLimitStopsKeepingItsRowsAndTheWindowGoesOn) {
  form->veicoli_TXT->setText("3");
  Run("3");
  const QString resultsBefore = form->T_TXT->Text();

  // Comes after the three-vehicle run, whose results the stopped run must leave as they were.
  const InjectedMemory injected;
  MemoryGuard::SetGroupSourceForTesting([this]() -> std::optional<MemoryGuard::TGroupMemory> {
    // The table's own growth counts as use: at 10 MiB the group stands at 490 and 22 are left.
    // From 32 MiB on the answer is 0, where the unsigned subtraction could otherwise wrap.
    const std::uint64_t used = 480 * kMiB + TableBytes();
    return MemoryGuard::TGroupMemory{512 * kMiB, used < 512 * kMiB ? 512 * kMiB - used : 0};
  });
  DialogWatcher watcher;
  // The largest 32-bit count, so that memory ends the run before the vehicles do.
  Run("2147483647");

  ASSERT_EQ(watcher.boxes.size(), 1U);
  EXPECT_EQ(watcher.boxes[0].text, "Out of memory.");
  const std::int32_t rows = Rows();
  EXPECT_GT(rows, 10000);
  EXPECT_GE(TableBytes(), 8 * kMiB) << "the run used the room above the reserve";
  EXPECT_LE(TableBytes(), 32 * kMiB - MemoryGuard::kLeastReserveBytes) << "the reserve was kept";
  EXPECT_EQ(form->Tabella_TXT->Cells(0, 0), "Veicolo");
  EXPECT_EQ(form->Tabella_TXT->Cells(0, rows - 1), std::to_string(rows - 1)) << "the rows written so far stay";
  EXPECT_EQ(form->T_TXT->Text(), resultsBefore);
  EXPECT_TRUE(form->Tabella_TXT->isVisible());
  EXPECT_EQ(form->Tabella_TXT->model()->rowCount(), rows);
  EXPECT_TRUE(form->Simula_BTN->isEnabled());

  Run("5");
  EXPECT_EQ(Rows(), 6) << "the window keeps working";
  // The watcher is still the one from the stopped run, so a count of one means this run raised no
  // box.
  EXPECT_TRUE(watcher.boxes.size() == 1U);
}

}  // namespace
