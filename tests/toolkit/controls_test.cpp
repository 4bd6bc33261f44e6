// The controls: progress bar, its look, form alignment, tab order.
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QRegion>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "gui_support.h"
#include "toolkit/Application.h"
#include "toolkit/Controls.h"
#include "toolkit/Form.h"
#include "toolkit/ProgressBar.h"
#include "toolkit/StringGrid.h"
#include "toolkit/SwitchedWhile.h"

namespace {

// TProgressBar

struct BarStep {
  // A Max step goes to SetMax and a Value step to SetValue, in list order, so a case can send a
  // value first and move the maximum under it afterwards.
  enum Kind { Max, Value } kind;
  float amount;
};

// max and value are what the bar must report after the last step, not what was sent: value 80
// followed by max 50 has to read back as 50 and 50. An empty step list checks the bar as
// constructed.
struct BarCase {
  const char* name;
  std::vector<BarStep> steps;
  float max;
  float value;
  int filledOf718;  // pixels
};

// Pixels the Qt bar draws filled; -1 when it would show a busy indicator.
int DrawnPixels(const QProgressBar& bar) {
  // This also keeps the division below from a zero span.
  if (bar.maximum() <= bar.minimum()) return -1;
  // The cast makes the whole expression double, so nothing is cut off before the rounding. A half
  // goes up: 179.5 counts as 180 pixels.
  return static_cast<int>(
      std::lround(static_cast<double>(bar.value() - bar.minimum()) / (bar.maximum() - bar.minimum()) * bar.width()));
}

// googletest finds this by argument lookup and uses it in failure messages, for example
// "LoweringMaxClampsValue {value 80, max 50}".
void PrintTo(const BarCase& c, std::ostream* os) {
  *os << c.name << " {";
  const char* separator = "";
  for (const BarStep& step : c.steps) {
    *os << separator << (step.kind == BarStep::Max ? "max " : "value ") << step.amount;
    separator = ", ";
  }
  *os << "}";
}

// A window as wide as the main window's bar, with the bar along its bottom.
template <typename Bar>
struct BarInWindow {
  // Declared before the bar, which needs its address. Members are destroyed in reverse order, so
  // the bar detaches from its parent first; the other way round the window would try to delete a
  // child that was never allocated on its own.
  QWidget window;
  Bar bar{&window, QRect{0, 20, 718, 20}};
  // Both members exist by now, so showing the window shows the bar with it. Exposure comes later,
  // which is why the tests wait for it before they look at anything.
  BarInWindow() {
    window.resize(718, 40);
    window.show();
  }
};

class ProgressBar : public ::testing::TestWithParam<BarCase> {};

// The steps run back to back, then the reported numbers are compared at once and the drawn length
// after a wait. Resizing the bar afterwards checks that the fill is a fraction of the current
// width and not a pixel count kept from the first one.
TEST_P(ProgressBar, KeepsValueWithinRangeAndDrawsTheFraction) {
  const BarCase& k = GetParam();
  BarInWindow<TProgressBar> shown;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
  TProgressBar& bar = shown.bar;
  for (const BarStep& step : k.steps) step.kind == BarStep::Max ? bar.SetMax(step.amount) : bar.SetValue(step.amount);
  // Exact comparison of floats is meant here: an accepted number must come back unchanged, and a
  // clamped one must equal its limit.
  EXPECT_EQ(bar.Max(), k.max);
  EXPECT_EQ(bar.Value(), k.value);
  // The drawing may follow a moment later.
  (void)QTest::qWaitFor([&] { return DrawnPixels(bar) == k.filledOf718; }, 1000);
  // The wait's own result is dropped on purpose, so that a failure prints the two pixel counts
  // instead of a bare false.
  EXPECT_EQ(DrawnPixels(bar), k.filledOf718);

  // The same fraction at another length.
  bar.resize(1000, 20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar.width() == 1000; }, 2000));
  // A maximum of zero expects an empty bar and must not reach the division. Otherwise the width is
  // 1000: 50 of 100 gives 500, and 14 of 7180 gives 1.95, so 2 pixels where the 718 wide bar had
  // 1.
  const long expected = k.max > 0.0F ? std::lround(static_cast<double>(k.value) / k.max * 1000.0) : 0;
  (void)QTest::qWaitFor([&] { return DrawnPixels(bar) == expected; }, 1000);
  EXPECT_EQ(DrawnPixels(bar), expected);
}

using S = BarStep;
// The fill is value / max * 718, rounded. With a maximum of 7180 one pixel is ten units, so 14
// gives 1.4 and 1 pixel, 16 gives 1.6 and 2 pixels. 50 of 200 gives 179.5 and 180 pixels. 999999
// of a million gives 717.999 and a full bar, while 1 of a million draws nothing. Negative input
// counts as zero, and a value cut by a lower maximum stays cut when the maximum rises again.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressBar,
    ::testing::Values(BarCase{"AtStart", {}, 100, 0, 0}, BarCase{"Half", {{S::Value, 50}}, 100, 50, 359},
                      BarCase{"Full", {{S::Value, 100}}, 100, 100, 718},
                      BarCase{"ValueAboveMaxIsFull", {{S::Value, 150}}, 100, 100, 718},
                      BarCase{"NegativeValueIsZero", {{S::Value, 30}, {S::Value, -5}}, 100, 0, 0},
                      BarCase{"NegativeMaxCountsAsZero", {{S::Max, -10}, {S::Value, 5}}, 0, 0, 0},
                      BarCase{"NegativeMaxAfterValue", {{S::Value, 60}, {S::Max, -1}}, 0, 0, 0},
                      BarCase{"MaxZeroIsEmpty", {{S::Value, 40}, {S::Max, 0}, {S::Value, 10}}, 0, 0, 0},
                      BarCase{"LoweringMaxClampsValue", {{S::Value, 80}, {S::Max, 50}}, 50, 50, 718},
                      BarCase{
                          "ClampedValueStaysWhenMaxRises", {{S::Value, 80}, {S::Max, 50}, {S::Max, 100}}, 100, 50, 359},
                      BarCase{"RaisingMaxShrinksTheFill", {{S::Value, 80}, {S::Max, 160}}, 160, 80, 359},
                      BarCase{"MillionFirstVehicle", {{S::Value, 0}, {S::Max, 1e6F}, {S::Value, 1}}, 1e6F, 1, 0},
                      BarCase{"MillionMiddle", {{S::Max, 1e6F}, {S::Value, 500000}}, 1e6F, 500000, 359},
                      BarCase{"MillionLastButOne", {{S::Max, 1e6F}, {S::Value, 999999}}, 1e6F, 999999, 718},
                      BarCase{"RoundsDown", {{S::Max, 7180}, {S::Value, 14}}, 7180, 14, 1},
                      BarCase{"RoundsUp", {{S::Max, 7180}, {S::Value, 16}}, 7180, 16, 2},
                      BarCase{"FractionalValues", {{S::Max, 2.5F}, {S::Value, 1.25F}}, 2.5F, 1.25F, 359},
                      // The same value again after the maximum moved, and a step back by one pixel.
                      BarCase{"SameValueAfterMaxRose", {{S::Value, 50}, {S::Max, 200}, {S::Value, 50}}, 200, 50, 180},
                      BarCase{"StepBackAPixel", {{S::Max, 7180}, {S::Value, 16}, {S::Value, 14}}, 7180, 14, 1}),
    [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

// Counts what reaches the Qt bar.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  // The filter only watches. The base class returns false, so the paint event still goes on to the
  // bar.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

TEST(ProgressBarRepaint, OnlyAChangeOfTheDrawnLengthReachesTheBar) {
  BarInWindow<TProgressBar> shown;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
  TProgressBar& bar = shown.bar;
  bar.SetMax(1e6F);
  // 1000 of a million on 718 pixels is 0.718, which rounds to one pixel.
  bar.SetValue(1000);
  // One pixel, shown once a frame has passed; then its repaint is flushed, so
  // that nothing of it is left to count.
  ASSERT_TRUE(QTest::qWaitFor([&] { return DrawnPixels(bar) == 1; }, 10000));
  QCoreApplication::sendPostedEvents();
  // The spy and the counter start only now, so the change that drew the first pixel is not among
  // what they count.
  QSignalSpy changes(&bar, &QProgressBar::valueChanged);
  PaintCounter counter;
  bar.installEventFilter(&counter);

  // A run's steps that stay within one pixel (1 393 vehicles per pixel).
  for (int i = 0; i < 1000; ++i) bar.SetValue(1000.0F + static_cast<float>(i % 7));
  // Repeating a value is a separate case from the loop above, whose values run from 1000 to 1006
  // and give at most 0.722 of a pixel, still rounded to one.
  for (int i = 0; i < 100; ++i) bar.SetValue(1000.0F);
  // An update that was only postponed gets its chance to turn up here; without these passes the
  // zero counts below would prove little.
  for (int i = 0; i < 10; ++i) Application->ProcessMessages();
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(counter.paints, 0);

  // Half of the maximum moves the fill from 1 to 359 pixels. This shows that the zero counts above
  // came from steps too small to see and not from a bar that had stopped updating.
  bar.SetValue(500000);
  // The jump has to arrive as a single change of the Qt value, not as a run of small ones.
  EXPECT_TRUE(QTest::qWaitFor([&] { return changes.count() == 1; }, 2000));
  EXPECT_EQ(DrawnPixels(bar), 359);
  EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 2000)) << "a new length was not drawn";
}

// The bar paints what Qt's own bar paints, both when it is painted whole and
// when only a part of it is.
struct BarLookCase {
  const char* name;
  int filled;    // of 718 pixels
  QRect region;  // within the bar; empty for the whole bar
};

void PrintTo(const BarLookCase& c, std::ostream* os) { *os << c.name; }

class ProgressBarLook : public ::testing::TestWithParam<BarLookCase> {};

// Our bar, which can also paint the way Qt's own bar does: both paints then
// see the same widget in the same state.
class BarPaintedBothWays : public TProgressBar {
 public:
  using TProgressBar::TProgressBar;
  // Read at paint time only. Setting it does not cause a repaint, so it takes effect with the next
  // render().
  bool paintAsQt = false;

 protected:
  // The qualified calls choose the class whose painting runs. Nothing else about the widget
  // differs between the two, so a differing pixel can only come from the painting.
  void paintEvent(QPaintEvent* event) override {
    if (paintAsQt) {
      QProgressBar::paintEvent(event);
    } else {
      TProgressBar::paintEvent(event);
    }
  }
};

TEST_P(ProgressBarLook, SamePixelsAsQtsBar) {
  const BarLookCase& k = GetParam();
  BarInWindow<BarPaintedBothWays> shown;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
  BarPaintedBothWays& bar = shown.bar;
  // A maximum equal to the width makes one unit one pixel, so the value is the number of filled
  // pixels.
  bar.SetMax(718.0F);
  bar.SetValue(static_cast<float>(k.filled));
  ASSERT_TRUE(QTest::qWaitFor([&] { return DrawnPixels(bar) == k.filled; }, 2000));
  // The Qt range has to match the width too, or Qt's own painting could round the fill to another
  // length than the case names.
  ASSERT_EQ(bar.maximum(), 718);

  // A case written with {} has an empty rectangle, which stands for all 718 by 20 pixels.
  const QRegion region = k.region.isEmpty() ? QRegion(0, 0, 718, 20) : QRegion(k.region);
  // Each call paints into a fresh image and render() finishes before it returns, so the flag can
  // be switched between the two calls without waiting for events.
  const auto picture = [&](bool asQt) {
    bar.paintAsQt = asQt;
    QImage image(718, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);  // shows any pixel painted outside the region
    // render() puts the region's top left corner at the given offset. Passing that same corner
    // keeps pixels at their own coordinates: a part starting at x 340 lands at x 340 of the image,
    // and the rest stays magenta.
    bar.render(&image, region.boundingRect().topLeft(), region);
    return image;
  };
  const QImage fromOurs = picture(false);
  const QImage fromQts = picture(true);
  ASSERT_EQ(fromOurs.size(), fromQts.size());
  // Differences are counted and checked once, so a wrong look gives one failure with a number and
  // not up to 14360 of them.
  int differing = 0;
  for (int y = 0; y < fromOurs.height(); ++y) {
    for (int x = 0; x < fromOurs.width(); ++x) differing += fromOurs.pixel(x, y) != fromQts.pixel(x, y) ? 1 : 0;
  }
  EXPECT_EQ(differing, 0);
  // Two untouched images would also be equal. The centre of the region must have lost its magenta,
  // for example the pixel (129, 7) for the part {100, 3, 60, 10}.
  EXPECT_NE(fromOurs.pixel(region.boundingRect().center()), QColor(Qt::magenta).rgba()) << "nothing was painted";
}

// The partial regions lie on the three sides of interest: 340 to 379 holds the end of a 359 pixel
// fill, 100 to 159 lies wholly inside a fill of 500, and 600 to 717 lies wholly beyond a fill of
// 100.
INSTANTIATE_TEST_SUITE_P(Cases, ProgressBarLook,
                         ::testing::Values(BarLookCase{"Empty", 0, {}}, BarLookCase{"OnePixel", 1, {}},
                                           BarLookCase{"Half", 359, {}}, BarLookCase{"LastButOne", 717, {}},
                                           BarLookCase{"Full", 718, {}},
                                           BarLookCase{"PartAroundTheEnd", 359, {340, 0, 40, 20}},
                                           BarLookCase{"PartInTheFill", 500, {100, 3, 60, 10}},
                                           BarLookCase{"PartPastTheFill", 100, {600, 0, 118, 20}}),
                         [](const ::testing::TestParamInfo<BarLookCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// TForm alignment

struct AlignCase {
  const char* name;
  QSize size;
  bool clientFirst;  // registered before the bands
};

void PrintTo(const AlignCase& c, std::ostream* os) {
  *os << c.name << " {" << c.size.width() << "x" << c.size.height() << (c.clientFirst ? ", client first" : "") << "}";
}

class FormAlignment : public ::testing::TestWithParam<AlignCase> {};

// The form is laid out at 718 by 480, resized to the case's size, then resized once more with the
// client hidden. The expected places are worked out from the form's size alone, so neither
// registration order nor earlier sizes may matter.
TEST_P(FormAlignment, BandsFollowTheWidthAndTheClientTakesTheRest) {
  const AlignCase& k = GetParam();
  TForm form;
  form.resize(718, 480);
  auto* bar = new TProgressBar(&form, {0, 460, 718, 20});
  auto* top = new TLayout(&form, {0, 0, 718, 61}, 2);
  auto* bottom = new TLayout(&form, {0, 368, 718, 92}, 3);
  auto* client = new QWidget(&form);
  // The controls inside the bands are not aligned themselves and must keep their places. In the
  // 500 wide case this button reaches to x 578, past the band's edge, and still may not move.
  auto* inTop = new TButton(top, {468, 8, 110, 45}, 0, "Simula");
  auto* inBottom = new TEdit(bottom, {400, 62, 80, 22}, 0, {}, true);
  if (k.clientFirst) form.Align(client, TAlignLayout::Client, {5, 5, 5, 5});
  form.Align(bar, TAlignLayout::MostBottom);
  form.Align(top, TAlignLayout::Top);
  form.Align(bottom, TAlignLayout::Bottom);
  if (!k.clientFirst) form.Align(client, TAlignLayout::Client, {5, 5, 5, 5});
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.resize(k.size);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.size() == k.size; }, 2000));

  const int w = k.size.width();
  const int h = k.size.height();
  EXPECT_EQ(bar->geometry(), QRect(0, h - 20, w, 20));
  EXPECT_EQ(top->geometry(), QRect(0, 0, w, 61));
  EXPECT_EQ(bottom->geometry(), QRect(0, h - 20 - 92, w, 92));
  // The client gets what the bands leave, less a margin of 5 on each side. At 1000 by 700 the bar
  // is at y 680, the bottom band at 588, and the client at (5, 66) with 990 by 517.
  EXPECT_EQ(client->geometry(), QRect(5, 61 + 5, w - 10, h - 20 - 92 - 61 - 10));
  EXPECT_EQ(inTop->geometry(), QRect(468, 8, 110, 45));
  EXPECT_EQ(inBottom->geometry(), QRect(400, 62, 80, 22));

  // Hiding the client leaves a hole: nothing moves, also on a later resize.
  const QRect clientPlace = client->geometry();
  client->hide();
  // A new layout caused by the hiding would happen here at the latest, before the places are
  // compared again.
  Application->ProcessMessages();
  EXPECT_EQ(client->geometry(), clientPlace);
  EXPECT_EQ(bottom->geometry(), QRect(0, h - 20 - 92, w, 92));
  EXPECT_EQ(bar->geometry(), QRect(0, h - 20, w, 20));
  form.resize(w + 40, h + 30);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.size() == QSize(w + 40, h + 30); }, 2000));
  EXPECT_EQ(bar->geometry(), QRect(0, h + 30 - 20, w + 40, 20));
  // 112 is the bar's 20 and the band's 92 together; the hidden client does not change how the
  // bands stack.
  EXPECT_EQ(bottom->geometry(), QRect(0, h + 30 - 112, w + 40, 92));
  EXPECT_EQ(top->geometry(), QRect(0, 0, w + 40, 61));
  client->show();
  // Compared without a wait: showing the client must place it at once, for the size the form took
  // while it was hidden. 183 is 20 + 92 + 61 and the two margins of 5.
  EXPECT_EQ(client->geometry(), QRect(5, 66, w + 40 - 10, h + 30 - 183));
}

// The last case repeats the size of "Enlarged", so the order of registration is the only
// difference between them.
INSTANTIATE_TEST_SUITE_P(Cases, FormAlignment,
                         ::testing::Values(AlignCase{"Initial", {718, 480}, false},
                                           AlignCase{"Enlarged", {1000, 700}, false},
                                           AlignCase{"Narrower", {500, 300}, false},
                                           AlignCase{"ClientRegisteredFirst", {1000, 700}, true}),
                         [](const ::testing::TestParamInfo<AlignCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Tab order

TEST(TabOrder, FocusGoesDepthFirstByRank) {
  // Ranks count among siblings only. In the form the grid has 0, the upper layout 2 and the lower
  // one 3; a layout's own controls are visited before the next sibling. Ranks may have gaps, as 1,
  // 3 and 4 in the upper layout do.
  TForm form;
  form.resize(400, 300);
  // Created out of rank order, so that creation order would give another chain.
  auto* lower = new TLayout(&form, {0, 200, 400, 100}, 3);
  auto* lowerB = new TEdit(lower, {10, 10, 80, 22}, 1, "lowerB");
  auto* lowerA = new TEdit(lower, {100, 10, 80, 22}, 0, "lowerA");
  auto* bar = new TProgressBar(&form, {0, 280, 400, 20});
  auto* upper = new TLayout(&form, {0, 0, 400, 60}, 2);
  auto* upperButton = new TButton(upper, {200, 10, 80, 30}, 4, "button");
  auto* upperC = new TEdit(upper, {10, 10, 80, 22}, 3, "upperC");
  auto* upperA = new TEdit(upper, {100, 10, 80, 22}, 1, "upperA");
  auto* grid = new TStringGrid(&form, 0, 2);
  grid->setGeometry(0, 60, 400, 140);
  (void)bar;
  // Called once the whole tree exists, since the controls made so far are what can be put in
  // order.
  form.ApplyTabOrder();
  form.show();
  form.activateWindow();
  // Keyboard focus belongs to the active window, so the key presses below would not reach these
  // fields without it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

  const std::vector<QWidget*> expected = {grid, upperA, upperC, upperButton, lowerA, lowerB};
  std::vector<QWidget*> chain;
  // Qt's focus chain is a ring that also holds widgets Tab passes over, such as layouts, the bar
  // and the form itself. The inner loop skips those, and coming back to the grid ends the walk.
  // The limit of 20 ends it when a wrongly linked ring never returns to the grid.
  for (QWidget* w = grid;;) {
    chain.push_back(w);
    do {
      w = w->nextInFocusChain();
    } while (w != grid && !(w->focusPolicy() & Qt::TabFocus));
    if (w == grid || chain.size() > 20) break;
  }
  EXPECT_EQ(chain, expected);

  // As the user meets it, from the first field after the table.
  upperA->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == upperA; }, 2000));
  std::vector<QWidget*> visited = {upperA};
  for (int i = 0; i < 4; ++i) {
    // Each press goes to whatever has the focus by then, so a wrong hop is carried along and shows
    // in the list of visited widgets.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(visited, (std::vector<QWidget*>{upperA, upperC, upperButton, lowerA, lowerB}));
}

}  // namespace
