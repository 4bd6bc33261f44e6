// Every label, button text and column header fits its box on one line, in
// the font the program uses, and in the font it falls back to.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionHeader>
#include <algorithm>
#include <optional>
#include <ostream>
#include <vector>

#include "main_window_fixture.h"
#include "toolkit/WindowFont.h"

namespace {

// Header labels as the header draws them, after any eliding, with the room
// the style gives them.
class HeaderLabelRecorder : public QProxyStyle {
 public:
  struct Drawn {
    QString text;
    int width;  // of the text
    int room;   // of the label's box
  };
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_HeaderLabel) {
      if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
        // The header has already narrowed the rectangle to the label's box.
        drawn.push_back({header->text, header->fontMetrics.horizontalAdvance(header->text), header->rect.width()});
      }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
  mutable std::vector<Drawn> drawn;
};

struct FontCase {
  const char* name;
  std::optional<QStringList> families;  // nothing: the fonts installed here
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

class TextFit : public MainWindowTest, public ::testing::WithParamInterface<FontCase> {
 protected:
  void SetUp() override {
    m_appFont = QApplication::font();
    if (GetParam().families) QApplication::setFont(WindowFont(*GetParam().families));
    MainWindowTest::SetUp();
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    QApplication::setFont(m_appFont);
  }

 private:
  QFont m_appFont;
};

TEST_P(TextFit, LabelsButtonsAndHeadersFitOnOneLine) {
  const QFontInfo used(form->font());
  SCOPED_TRACE(used.family().toStdString() + " " + std::to_string(used.pixelSize()) + " px");
  if (!GetParam().families) {
    ASSERT_TRUE(QFontDatabase::families().contains("Liberation Sans"))
        << "the package fonts-liberation2 is missing (scripts/setup.sh run installs it)";
    EXPECT_EQ(used.family(), "Liberation Sans");
    EXPECT_EQ(used.pixelSize(), 12);
  }

  const QList<QLabel*> labels = form->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 8);
  for (const QLabel* label : labels) {
    SCOPED_TRACE(label->text().toStdString());
    const QFontMetrics metrics = label->fontMetrics();
    const QRect box = label->contentsRect();
    // What the label draws: its text wrapped at word boundaries in its
    // box's width, against the text on one line.
    const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
    const QRect drawn = metrics.boundingRect(QRect(0, 0, box.width(), 1000), flags, label->text());
    const QRect oneLine = metrics.boundingRect(QRect(0, 0, 10000, 1000), flags, label->text());
    EXPECT_LE(oneLine.width(), box.width());
    EXPECT_EQ(drawn.height(), oneLine.height()) << "wraps to a second line";
    EXPECT_LE(oneLine.height(), box.height()) << "the line is cut";
  }

  for (const QPushButton* button : form->findChildren<QPushButton*>()) {
    SCOPED_TRACE(button->text().toStdString());
    EXPECT_LE(button->sizeHint().width(), button->width());
  }

  QHeaderView* header = form->Tabella_TXT->horizontalHeader();
  HeaderLabelRecorder recorder;
  header->setStyle(&recorder);
  header->grab();
  header->setStyle(nullptr);
  const QAbstractItemModel* model = form->Tabella_TXT->model();
  for (int c = 0; c < model->columnCount(); ++c) {
    const QString text = model->headerData(c, Qt::Horizontal).toString();
    SCOPED_TRACE(text.toStdString());
    const auto drawn = std::find_if(recorder.drawn.begin(), recorder.drawn.end(),
                                    [&](const HeaderLabelRecorder::Drawn& d) { return d.text == text; });
    ASSERT_NE(drawn, recorder.drawn.end()) << "not drawn whole: elided";
    EXPECT_LE(drawn->width, drawn->room) << "clipped";
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, TextFit,
                         ::testing::Values(FontCase{"TheProgramsFont", std::nullopt},
                                           // No Arial-metric font installed.
                                           FontCase{"Fallback", QStringList{}}),
                         [](const ::testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

}  // namespace
