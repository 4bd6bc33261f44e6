// "Giornata" driven as a user drives it: the periods' table starts on the
// example profile, goes to a file and back, refuses what it cannot read in
// Italian naming line and field, and "Avvia" starts on the defaults.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/DayPanel.h"
#include "analysis/ModelGroup.h"
#include "analysis_fixture.h"
#include "core/text/NumberText.h"
#include "toolkit/Controls.h"
#include "toolkit/Help.h"

namespace {

class DayTab : public AnalysisWindowTest {
 protected:
  TDayPanel* OpenDay() {
    TAnalysisWindow* window = OpenAnalysis();
    if (window == nullptr) return nullptr;
    window->Tabs->setCurrentWidget(window->Day);
    return window->Day;
  }

  static void SetCell(TDayPanel* panel, int row, int column, const QString& text) {
    panel->ProfileRows->setData(panel->ProfileRows->index(row, column), text, Qt::EditRole);
  }
};

TEST_F(DayTab, StartsOnTheExampleProfile) {
  TDayPanel* panel = OpenDay();
  ASSERT_NE(panel, nullptr);
  const QString example = DataFile(QStringLiteral("casello-feriale.tsv"));
  if (example.isEmpty()) {
    EXPECT_EQ(panel->ProfileRows->rowCount(), 3);
    return;
  }
  QFile file(example);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(panel->ReadPeriods(), ParseDayProfile(file.readAll().toStdString(), FormatSettings));
}

// Saved and loaded back, the table holds the same periods, and the file is
// the profile's own form.
TEST_F(DayTab, TheTableGoesToAFileAndBack) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TDayPanel* panel = OpenDay();
  ASSERT_NE(panel, nullptr);
  const TQtMessageCapture capture("qt.modeltest");
  const QAbstractItemModelTester tester(panel->ProfileRows, QAbstractItemModelTester::FailureReportingMode::Warning);
  const std::vector<TDayPeriod> periods = {
      {6 * 60.0, 7 * 60.0 + 30.0, 12.5, 1}, {7 * 60.0 + 30.0, 9 * 60.0, 95.0, 4}, {9 * 60.0, 10 * 60.0, 0.0, 0}};
  panel->SetPeriods(periods);
  panel->DayEnd_TXT->setText("10:00");
  EXPECT_EQ(panel->ReadPeriods(), periods);
  const QString path = dir.filePath("profilo.tsv");
  panel->SaveProfile(path);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().toStdString(), DayProfileText(periods, FormatSettings));

  QTest::mouseClick(panel->AddRow_BTN, Qt::LeftButton);
  EXPECT_EQ(panel->ProfileRows->rowCount(), 4);
  panel->LoadProfile(path);
  EXPECT_EQ(panel->ProfileRows->rowCount(), 3);
  EXPECT_EQ(panel->ProfileRows->Text(0, 1), "12,5");
  EXPECT_EQ(panel->ReadPeriods(), periods);
  EXPECT_TRUE(capture.Messages().isEmpty()) << capture.Messages().join('\n').toStdString();
}

struct RefusalCase {
  std::string name;
  int row;
  int column;
  QString cell;
  QString dayEnd;
  QString target;
  QString message;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
class DayRefusals : public DayTab, public ::testing::WithParamInterface<RefusalCase> {};

// Two periods, 07:00 and 09:00, then the case's change: "Avvia" shows one
// box, titled «Errore», and nothing runs.
TEST_P(DayRefusals, NameWhatToMend) {
  const RefusalCase& c = GetParam();
  TDayPanel* panel = OpenDay();
  ASSERT_NE(panel, nullptr);
  panel->SetPeriods({{7 * 60.0, 9 * 60.0, 60.0, 2}, {9 * 60.0, 10 * 60.0, 30.0, 1}});
  if (c.row >= 0) SetCell(panel, c.row, c.column, c.cell);
  panel->DayEnd_TXT->setText(c.dayEnd);
  panel->Target_TXT->setText(c.target);
  DialogWatcher watcher;
  QTest::mouseClick(panel->Start_BTN, Qt::LeftButton);
  EXPECT_FALSE(panel->Running());
  ASSERT_EQ(watcher.boxes.size(), 1U);
  EXPECT_EQ(watcher.boxes[0].title, "Errore");
  EXPECT_EQ(watcher.boxes[0].text, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DayRefusals,
    ::testing::Values(
        RefusalCase{"BadTime", 1, 0, "9.30", "", "",
                    "Tabella dei periodi, riga 2, «Inizio»: «9.30» non è un'ora tra 00:00 e 24:00 scritta HH:MM."},
        RefusalCase{"Unsorted", 1, 0, "06:00", "", "",
                    "Tabella dei periodi, riga 2, «Inizio»: ogni inizio viene dopo quello della riga prima."},
        RefusalCase{"RateNotANumber", 0, 1, "tanti", "", "",
                    "Tabella dei periodi, riga 1, «λ»: «tanti» non è un numero."},
        RefusalCase{"DayEndBeforeTheLastStart", -1, 0, "", "08:00", "",
                    "Fine giornata: deve venire dopo l'inizio dell'ultimo periodo (09:00)"},
        RefusalCase{"NoBoothAllDay", 1, 2, "0", "", "",
                    "Tabella dei periodi, riga 2, «Serventi»: con arrivi ci vuole almeno 1 servente."},
        RefusalCase{"DayEndNotATime", -1, 0, "", "sera", "",
                    "Fine giornata: «sera» non è un'ora tra 00:00 e 24:00 scritta HH:MM."},
        RefusalCase{"TargetUnread", -1, 0, "", "", "Wq<3",
                    "Obiettivo per il personale: «Wq<3» non si legge; si scrive per esempio Wq<=3, W<=5, Lq<=4, "
                    "P_block<=0,01, P_abandon<=0,05 o P_wait_over:2<=0,1."}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Greyed fields of the model are not read, and "Avvia" starts without a
// word on the defaults (the example day).
TEST_F(DayTab, StartsOnTheDefaults) {
  TDayPanel* panel = OpenDay();
  ASSERT_NE(panel, nullptr);
  TModelGroup* model = form->AnalysisWindow()->Model;
  for (QWidget* w : std::initializer_list<QWidget*>{model->Lambda_TXT, model->Servers_TXT, model->ArrivalLaw_CMB}) {
    EXPECT_FALSE(w->isEnabled()) << w->accessibleName().toStdString();
  }
  model->Lambda_TXT->setText("molti");
  model->Servers_TXT->setText("0");
  TStudyHold hold;
  panel->Runner().OnProgress = hold.Hook();
  DialogWatcher watcher;
  QTest::mouseClick(panel->Start_BTN, Qt::LeftButton);
  ASSERT_TRUE(watcher.boxes.empty()) << watcher.boxes.front().text.toStdString();
  ASSERT_TRUE(panel->Running());
  ASSERT_TRUE(hold.Held());
  QTest::mouseClick(panel->Cancel_BTN, Qt::LeftButton);
  hold.Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->Running(); }, kPatienceMs));
  ASSERT_TRUE(panel->Result().has_value());
  EXPECT_EQ(panel->Result()->Settings.Model.Periods, panel->ReadPeriods());
  EXPECT_TRUE(watcher.boxes.empty());
}

// A day of 1.4 million arrivals, a thousand times: held at its first
// report and cancelled, it ends at once with the days it finished, says so,
// and leaves the theory out.
TEST_F(DayTab, CancelStopsALongStudy) {
  TDayPanel* panel = OpenDay();
  ASSERT_NE(panel, nullptr);
  panel->SetPeriods({{0.0, 24 * 60.0, 60000.0, 2500}});
  panel->DayEnd_TXT->setText("24:00");
  panel->Days_TXT->setText("1000");
  panel->Seed_TXT->setText("1");
  TStudyHold hold;
  panel->Runner().OnProgress = hold.Hook();
  DialogWatcher watcher;
  QTest::mouseClick(panel->Start_BTN, Qt::LeftButton);
  ASSERT_TRUE(hold.Held());
  QTest::mouseClick(panel->Cancel_BTN, Qt::LeftButton);
  hold.Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->Running(); }, kPatienceMs));
  ASSERT_TRUE(panel->Result().has_value());
  const TDayOutcome& o = *panel->Result();
  EXPECT_TRUE(o.Cancelled);
  EXPECT_LT(o.Study.Replications.size(), 1000U);
  EXPECT_EQ(o.Theory.Kind, TTheoryKind::None);
  EXPECT_TRUE(panel->Status_LAB->text().startsWith("Studio annullato dopo")) << panel->Status_LAB->text().toStdString();
  EXPECT_TRUE(watcher.boxes.empty());
}

// A small day with a staffing target saves what codalba-batch writes for
// the same profile, service, days, seed and target (but for the line that
// names the profile's file): the tab runs the same study and theory.
TEST_F(DayTab, SavesWhatCodalbaBatchWrites) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TDayPanel* panel = OpenDay();
  ASSERT_NE(panel, nullptr);
  form->AnalysisWindow()->Model->ServiceTime_TXT->setText("1,5");
  panel->SetPeriods({{7 * 60.0, 8 * 60.0, 50.0, 2}, {8 * 60.0, 9 * 60.0, 110.0, 3}, {9 * 60.0, 10 * 60.0, 20.0, 1}});
  panel->DayEnd_TXT->clear();
  panel->Days_TXT->setText("8");
  panel->Seed_TXT->setText("7");
  panel->Confidence_TXT->setText("90");
  panel->Target_TXT->setText("Wq<=2");
  const QString profile = dir.filePath("profilo.tsv");
  panel->SaveProfile(profile);
  EXPECT_TRUE(ClickStart(panel).empty());
  ASSERT_TRUE(panel->Result().has_value());
  ASSERT_TRUE(panel->Result()->Staff.has_value());
  EXPECT_EQ(panel->Tables->currentIndex(), 1);
  EXPECT_FALSE(panel->Staff_LAB->text().isEmpty());
  const QString saved = dir.filePath("giornata.tsv");
  {
    DialogWatcher watcher([&](QWidget* modal) { AnswerSaveDialog(modal, saved); });
    QTest::mouseClick(panel->Save_BTN, Qt::LeftButton);
    EXPECT_EQ(watcher.otherDialogs, 1);
    EXPECT_TRUE(watcher.boxes.empty());
  }
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray fromWindow = file.readAll().replace(',', '.');
  QByteArray fromBatch = BatchSummary({"--profile", profile, "--service-time", "1.5", "--replications", "8", "--seed",
                                       "7", "--confidence", "0.9", "--staff", "Wq<=2"},
                                      dir.filePath("batch.tsv"));
  // Both files start with UTF-8's byte order mark.
  const QByteArray mark("\xEF\xBB\xBF");
  ASSERT_TRUE(fromBatch.startsWith(mark + "profile\t"));
  fromBatch.remove(mark.size(), fromBatch.indexOf('\n') + 1 - mark.size());
  // The method's words have a comma of their own.
  EXPECT_EQ(fromWindow, fromBatch.replace(',', '.'));
  EXPECT_TRUE(fromBatch.contains("\r\ntarget\tWq<=2\r\n")) << fromBatch.toStdString();
}

}  // namespace
