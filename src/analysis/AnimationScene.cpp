/*
 * Draws one frame of the queue's replay: counters on top, then the road, lane, booths and leaving
 * vehicles, and a legend below. Paint calls Refresh first, which brings the kit's fonts, sizes and
 * text images up to date, then Layout, which places things by those sizes, and then draws from
 * back to front. Words and digits are drawn into images once and copied from them in each frame.
 * The kit changes behind const methods, so two threads must not share a painter. TAnimationView
 * passes its frame and look to the painter.
 */
#include "analysis/AnimationScene.h"

#include <QBrush>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

#include "core/text/NumberText.h"

namespace {

// Calm colours that survive a projector: one hue per kind of vehicle.
constexpr QRgb kBackground = qRgb(0xf7, 0xf7, 0xf2);
constexpr QRgb kText = qRgb(0x26, 0x32, 0x3a);
constexpr QRgb kSubtle = qRgb(0x6b, 0x77, 0x80);
constexpr QRgb kRoad = qRgb(0xd3, 0xd6, 0xd0);
constexpr QRgb kWhite = qRgb(0xff, 0xff, 0xff);
constexpr QRgb kLane = qRgb(0xe3, 0xe8, 0xef);
constexpr QRgb kEdge = qRgb(0x98, 0xa2, 0xad);
constexpr QRgb kIdle = AnimationColour::Idle;
constexpr QRgb kBusy = AnimationColour::Busy;
constexpr QRgb kQueued = AnimationColour::Queued;
constexpr QRgb kArriving = AnimationColour::Arriving;
constexpr QRgb kServed = AnimationColour::Served;
constexpr QRgb kAbandon = AnimationColour::Abandon;
constexpr QRgb kTurnedAway = AnimationColour::TurnedAway;
constexpr QRgb kTrack = qRgb(0xb0, 0xb9, 0xc2);

// Lengths at scale 1; they are multiplied by the kit's S where they are used.
constexpr double kPad = 10.0;
constexpr double kGap = 6.0;      // between two places of the lane
constexpr double kPlaza = 14.0;   // between the lane's front and the booths
constexpr double kLeaving = 0.6;  // seconds a leaving vehicle is seen moving

// The characters numbers are written with; the decimal separator gets a
// cell of its own, whatever it is.
constexpr std::string_view kGlyphChars = "0123456789+-=,.()INFAE";

QFont Font(double pixels, bool bold) {
  QFont font = QGuiApplication::font();
  // Pixels, not points, so that text grows with the picture's scale and not with the screen's
  // point size. 13 at scale 1.25 is 16.25, set as 16.
  font.setPixelSize(static_cast<int>(std::lround(pixels)));
  font.setBold(bold);
  return font;
}

// An image for text of the given size in device-independent pixels, as
// sharp as the screen's pixels.
QImage Transparent(int width, int height, double dpr) {
  // Rounded up so that nothing is cut off: 41 wide at a ratio of 1.5 is 61.5, so 62 pixels. At
  // least one pixel each way, because an empty QImage cannot be painted on.
  QImage image(std::max(static_cast<int>(std::ceil(width * dpr)), 1),
               std::max(static_cast<int>(std::ceil(height * dpr)), 1), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  // A new QImage holds undefined pixels, so it must be cleared before text is drawn on it.
  image.fill(Qt::transparent);
  return image;
}

// A word or phrase drawn once.
struct TLabel {
  QImage Image;
  // The text's advance, without the image's spare pixels, so that labels and numbers can follow
  // each other on a line.
  double Width = 0.0;

  void Make(const QFont& font, QRgb colour, const QString& text, double dpr) {
    const QFontMetricsF metrics(font);
    Width = metrics.horizontalAdvance(text);
    // Two pixels wider than the text, which starts at 1: edges that reach past the advance are not
    // cut. Draw takes that pixel off again.
    Image = Transparent(static_cast<int>(std::ceil(Width)) + 2, static_cast<int>(std::ceil(metrics.height())), dpr);
    QPainter p(&Image);
    p.setFont(font);
    p.setPen(QColor(colour));
    p.drawText(QPointF(1.0, metrics.ascent()), text);
  }
  // Draws with its top at y; returns the x after it.
  double Draw(QPainter& painter, double x, double y) const {
    // The image goes to a whole position but the returned x is not rounded, so errors do not add
    // up along a line.
    painter.drawImage(QPoint(static_cast<int>(std::lround(x)) - 1, static_cast<int>(std::lround(y))), Image);
    return x + Width;
  }
};

// The characters of numbers in one font and colour, one cell each.
struct TGlyphs {
  static constexpr int kPadding = 2;
  QImage Image;
  // The cell for each ASCII code, -1 for characters that have none.
  std::array<std::int8_t, 128> Cell{};
  // One entry more than kGlyphChars, for the separator's own cell.
  std::array<double, kGlyphChars.size() + 1> Advance{};
  std::int8_t Separator = 0;
  int CellWidth = 0;  // device-independent pixels
  int Height = 0;
  int CellPixels = 0;  // the image's
  int HeightPixels = 0;
  double Dpr = 1.0;

  // Draws the characters side by side into one image, in cells of equal width, and notes each
  // one's true advance. Width and Draw use the advances, so the spacing stays that of the font.
  void Make(const QFont& font, QRgb colour, char32_t separator, double dpr) {
    const QFontMetricsF metrics(font);
    // Zero would not do as "none": it is the cell of the digit 0.
    Cell.fill(-1);
    QString chars = QString::fromLatin1(kGlyphChars.data(), static_cast<qsizetype>(kGlyphChars.size()));
    chars += QString::fromUcs4(&separator, 1);
    double widest = 0.0;
    for (qsizetype i = 0; i < chars.size(); ++i) {
      Advance[static_cast<std::size_t>(i)] = metrics.horizontalAdvance(chars.mid(i, 1));
      widest = std::max(widest, Advance[static_cast<std::size_t>(i)]);
    }
    for (std::size_t i = 0; i < kGlyphChars.size(); ++i) {
      Cell[static_cast<unsigned char>(kGlyphChars[i])] = static_cast<std::int8_t>(i);
    }
    Separator = static_cast<std::int8_t>(kGlyphChars.size());
    // Replaces the entry of a separator that is also among kGlyphChars: a comma moves from cell 13
    // to cell 22, with the same picture. One outside ASCII has no entry here and is found by
    // CellOf.
    if (separator < 128) Cell[separator] = Separator;
    CellWidth = static_cast<int>(std::ceil(widest)) + 2 * kPadding;
    Height = static_cast<int>(std::ceil(metrics.height()));
    Dpr = dpr;
    // Whole pixels, so that a cell's source rectangle starts on a pixel: a width of 13 at a ratio
    // of 1.25 is 16.25, rounded up to 17.
    CellPixels = static_cast<int>(std::ceil(CellWidth * dpr));
    HeightPixels = static_cast<int>(std::ceil(Height * dpr));
    // The extra cell gives space to the rounding up of CellPixels, which shifts the later cells to
    // the right.
    Image = Transparent(CellWidth * static_cast<int>(chars.size()) + CellWidth, Height, dpr);
    QPainter p(&Image);
    p.setFont(font);
    p.setPen(QColor(colour));
    for (qsizetype i = 0; i < chars.size(); ++i) {
      // Dividing by the ratio puts cell i at exactly i * CellPixels in the image, where Draw reads
      // it.
      p.drawText(QPointF(static_cast<double>(i) * CellPixels / dpr + kPadding, metrics.ascent()), chars.mid(i, 1));
    }
  }

  // The cell of the character starting at text[i]; -1 for none. A UTF-8
  // sequence is the separator: numbers hold no other.
  int CellOf(unsigned char c) const {
    if (c < 128) return Cell[c];
    // A separator of several bytes is drawn once: its lead byte gives the cell, and the bytes 0x80
    // to 0xbf that follow give -1 and are skipped.
    return c >= 0xc0 ? Separator : -1;
  }
  // Must skip the same characters as Draw, or centred numbers would stand off centre.
  double Width(std::string_view text) const {
    double width = 0.0;
    for (const char c : text) {
      const int cell = CellOf(static_cast<unsigned char>(c));
      if (cell >= 0) width += Advance[static_cast<std::size_t>(cell)];
    }
    return width;
  }
  // Draws with its top at y; returns the x after it.
  double Draw(QPainter& painter, double x, double y, std::string_view text) const {
    const double top = std::round(y * Dpr) / Dpr;
    for (const char c : text) {
      const int cell = CellOf(static_cast<unsigned char>(c));
      if (cell < 0) continue;
      // On whole pixels of the device: no resampling, even spacing.
      painter.drawImage(QPointF(std::round(x * Dpr) / Dpr - kPadding, top), Image,
                        QRectF(cell * CellPixels, 0, CellPixels, HeightPixels));
      // x moves on unrounded; rounding it here would change the length of the number from what
      // Width says.
      x += Advance[static_cast<std::size_t>(cell)];
    }
    return x;
  }
  // Centred on (cx, cy).
  void DrawCentred(QPainter& painter, double cx, double cy, std::string_view text) const {
    Draw(painter, cx - Width(text) / 2.0, cy - Height / 2.0, text);
  }
};

// Texts of numbers in a buffer of the caller's.
struct TNumber {
  char Text[kMaxNumberText];
  std::size_t Length = 0;
  // Points into this object, so it lives no longer than it. Count(n).View() as an argument is
  // fine: the temporary lasts until the call is over.
  std::string_view View() const { return {Text, Length}; }
};

TNumber Count(std::int64_t n) {
  TNumber t;
  // Negative counts become 0 before the cast, which would make -1 a number of twenty digits.
  t.Length = FormatDigits(t.Text, static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0)));
  return t;
}

TNumber Minutes(double x) {
  TNumber t;
  t.Length = FormatDecimals(t.Text, x, 3, FormatSettings);
  return t;
}

// Mixes two colours in eighths of the upper one, from 0 to 8: 255 over 0 at 4 eighths gives 1020 /
// 8 = 127.
QRgb Blend(QRgb over, QRgb under, int eighths) {
  const auto mix = [&](int a, int b) { return (a * eighths + b * (8 - eighths)) / 8; };
  return qRgb(mix(qRed(over), qRed(under)), mix(qGreen(over), qGreen(under)), mix(qBlue(over), qBlue(under)));
}

QPen Pen(QRgb colour, double width) {
  QPen pen{QColor(colour)};
  pen.setWidthF(width);
  // Lines end at their end points; Qt's default cap would lengthen them by half the pen's width.
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

// NaN and infinities count as 1, so a span of zero length, 0/0, reads as completed; std::clamp
// alone would pass NaN on.
double Clamp01(double x) { return std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 1.0; }

}  // namespace

// What is kept from one paint to the next. Fonts, sizes and paths depend on S; the text images
// also on Dpr, Separator and TheoryName. Refresh compares these four, and S starts at 0, which
// Scale cannot return, so the first call builds everything.
struct TAnimationPainter::TKit {
  QFont TextFont, ClockFont, CarFont, SmallFont;

  TGlyphs ClockDigits, TextDigits, CarDigits, SmallDigits;
  TLabel ClockPrefix, ClockMinutes, Minutes, InSystem, Waiting, Busy, Of, SoFar, Dot, Dash, Theory, Served, Abandoned,
      TurnedAway, Capacity, Exit, Arrivals, MoreBooths, MoreBusy, LegendArriving, LegendQueued, LegendServed,
      LegendAbandon, LegendTurnedAway;

  QPen NoPen{Qt::NoPen};
  // These two edges keep their width at each scale; Mark and Barrier are remade in Build.
  QPen Edge = Pen(kEdge, 1.0);
  QPen BusyEdge = Pen(kServed, 1.5);
  QPen Mark, Barrier;
  std::array<QBrush, 16> Brushes;

  double CarWidth = 0.0;
  double CarHeight = 0.0;
  double Slot = 0.0;
  double LaneHeight = 0.0;
  double FullRow = 0.0;   // a booth with its car and its service bar
  double SmallRow = 0.0;  // a booth with a car's number only
  double TextLine = 0.0;
  double ClockLine = 0.0;
  QPainterPath Car;  // at the origin
  QPainterPath LegendCar;

  double S = 0.0;  // the scale of sizes, from the picture's size
  char32_t Separator = 0;
  QString TheoryName;

  double Dpr = 0.0;  // the device's pixels per device-independent pixel

  // Fonts and sizes for a scale; the images of text for it and a device.
  void Build(double scale);
  void MakeImages(double dpr);

  // Finds the brush by its colour; the first unset entry ends the used ones and takes a new
  // colour. With sixteen other colours stored, the last brush is returned whatever its colour, so
  // the array must grow if more colours are needed. The constructor asks for fourteen.
  const QBrush& Brush(QRgb colour) {
    for (QBrush& b : Brushes) {
      if (b.style() == Qt::NoBrush) b = QBrush(QColor(colour));
      if (b.color().rgb() == colour) return b;
    }
    return Brushes.back();
  }
};

// Positions for one paint, in the painter's coordinates. From left to right come the road, the
// lane, the plaza, the booths and the exit, so vehicles move towards larger x and the queue's
// front is at LaneRight.
struct TAnimationPainter::TLayout {
  QRectF Header, Scene, Legend;
  double LaneTop = 0.0;
  double LaneBottom = 0.0;
  double RoadLeft = 0.0;
  double Entry = 0.0;      // where the lane begins
  double LaneRight = 0.0;  // the queue's front
  double BoothLeft = 0.0;
  double BoothRight = 0.0;
  double ExitRight = 0.0;
  std::size_t Places = 0;  // lane places drawn
  bool Limited = false;    // the room limit is the lane's end
  std::size_t QueueShown = 0;
};

TAnimationPainter::TAnimationPainter() : m_kit(std::make_unique<TKit>()) {
  // Colours first used here get their brush now, not while painting.
  for (const QRgb c : {kBackground, kText, kRoad, kWhite, kLane, kIdle, kBusy, kQueued, kArriving, kServed, kAbandon,
                       kTurnedAway, kTrack, kEdge}) {
    m_kit->Brush(c);
  }
}

// The fonts come first because the sizes below are measured from them. The text images are not
// touched: MakeImages must follow, as it does in Refresh.
void TAnimationPainter::TKit::Build(double scale) {
  S = scale;
  TextFont = Font(13.0 * S, false);
  ClockFont = Font(18.0 * S, true);
  CarFont = Font(11.0 * S, true);
  SmallFont = Font(11.0 * S, false);
  Mark = Pen(kWhite, 2.0 * S);
  Barrier = Pen(kAbandon, 5.0 * S);
  const QFontMetricsF car(CarFont);
  // Room for six digits and a margin of 5 on either side, at scale 1.
  CarWidth = std::ceil(6.0 * car.horizontalAdvance(QLatin1Char('0')) + 10.0 * S);
  CarHeight = std::ceil(car.height() + 7.0 * S);
  Slot = CarWidth + kGap * S;
  LaneHeight = CarHeight + 14.0 * S;
  // The 16 are 1.5 above the box, 3 above the car, 4 between car and bar, 3 for the bar, 3 below
  // it and 1.5 below the box. They must agree with the offsets in Paint.
  FullRow = CarHeight + 16.0 * S;
  SmallRow = std::ceil(car.height() + 5.0 * S);
  TextLine = std::ceil(QFontMetricsF(TextFont).height() + 3.0 * S);
  ClockLine = std::ceil(QFontMetricsF(ClockFont).height() + 4.0 * S);
  // Emptied first, because addRoundedRect adds to a path: after a change of scale the old outline
  // would still be drawn.
  Car = QPainterPath();
  Car.addRoundedRect(QRectF(0.0, 0.0, CarWidth, CarHeight), 4.0 * S, 4.0 * S);
  LegendCar = QPainterPath();
  LegendCar.addRoundedRect(QRectF(0.0, 0.0, 22.0 * S, 12.0 * S), 3.0 * S, 3.0 * S);
}

// Needs the fonts of Build, and Separator and TheoryName already set. The spaces inside the
// phrases are the gaps of the header, since its pieces are drawn end to end.
void TAnimationPainter::TKit::MakeImages(double dpr) {
  Dpr = dpr;
  ClockPrefix.Make(ClockFont, kText, QStringLiteral("t = "), Dpr);
  ClockMinutes.Make(ClockFont, kText, QStringLiteral(" min"), Dpr);
  Minutes.Make(TextFont, kText, QStringLiteral(" min"), Dpr);
  InSystem.Make(TextFont, kSubtle, QStringLiteral("nel sistema "), Dpr);
  Waiting.Make(TextFont, kSubtle, QStringLiteral("     in coda "), Dpr);
  Busy.Make(TextFont, kSubtle, QStringLiteral("     sportelli occupati "), Dpr);
  Of.Make(TextFont, kSubtle, QStringLiteral(" di "), Dpr);
  SoFar.Make(TextFont, kSubtle, QStringLiteral("tempo medio nel sistema finora "), Dpr);
  Dot.Make(TextFont, kSubtle, QStringLiteral("   ·   "), Dpr);
  Dash.Make(TextFont, kText, QStringLiteral("—"), Dpr);
  Served.Make(TextFont, kSubtle, QStringLiteral("serviti "), Dpr);
  Abandoned.Make(TextFont, kSubtle, QStringLiteral("     abbandoni "), Dpr);
  TurnedAway.Make(TextFont, kSubtle, QStringLiteral("     respinti "), Dpr);
  Capacity.Make(TextFont, kText, QStringLiteral("K = "), Dpr);
  Exit.Make(SmallFont, kSubtle, QStringLiteral("uscita"), Dpr);
  Arrivals.Make(SmallFont, kSubtle, QStringLiteral("arrivi"), Dpr);
  MoreBooths.Make(SmallFont, kText, QStringLiteral(" sportelli, "), Dpr);
  MoreBusy.Make(SmallFont, kText, QStringLiteral(" occupati"), Dpr);
  LegendArriving.Make(SmallFont, kSubtle, QStringLiteral("in arrivo"), Dpr);
  LegendQueued.Make(SmallFont, kSubtle, QStringLiteral("in coda o in servizio"), Dpr);
  LegendServed.Make(SmallFont, kSubtle, QStringLiteral("servito, esce"), Dpr);
  LegendAbandon.Make(SmallFont, kSubtle, QStringLiteral("abbandona"), Dpr);
  LegendTurnedAway.Make(SmallFont, kSubtle, QStringLiteral("respinto"), Dpr);
  ClockDigits.Make(ClockFont, kText, Separator, Dpr);
  TextDigits.Make(TextFont, kText, Separator, Dpr);
  CarDigits.Make(CarFont, kWhite, Separator, Dpr);
  SmallDigits.Make(SmallFont, kText, Separator, Dpr);
  Theory.Make(TextFont, kSubtle, (TheoryName.isEmpty() ? QStringLiteral("teoria") : TheoryName) + QStringLiteral(" = "),
              Dpr);
}

// Defined here, where TKit is complete; unique_ptr cannot delete a type that is only declared.
TAnimationPainter::~TAnimationPainter() = default;

double TAnimationPainter::Scale(const QRectF& area) {
  // Larger on a large picture, by quarters so that resizing rarely remakes
  // the fonts and images.
  const double fit = std::min(area.width() / 960.0, area.height() / 540.0);
  // 1300 × 800 fits min(1.354, 1.481) = 1.354 times, cut to 1.25. Smaller pictures stay at 1, very
  // large ones at 2.5.
  return std::clamp(std::floor(fit * 4.0) / 4.0, 1.0, 2.5);
}

void TAnimationPainter::Refresh(const QRectF& area, const TAnimationLook& look, double dpr) const {
  TKit& k = *m_kit;
  const double scale = Scale(area);
  // Comparing doubles exactly is right here: scales are multiples of a quarter, which binary holds
  // without error.
  const bool rebuilt = k.S != scale;
  if (rebuilt) k.Build(scale);
  // New fonts always need new images; the images alone are remade when the device's pixel ratio,
  // the separator or the theory's name changes.
  if (rebuilt || k.Dpr != dpr || k.Separator != FormatSettings.DecimalSeparator || k.TheoryName != look.TheoryName) {
    k.Separator = FormatSettings.DecimalSeparator;
    k.TheoryName = look.TheoryName;
    k.MakeImages(dpr);
  }
}

const QVector<QRgb>& TAnimationPainter::Palette() {
  // The flat colours, then the blends that antialiased edges and text make
  // most often; no two in one 5-bit cell, so each flat colour maps to itself.
  static const QVector<QRgb> palette = [] {
    QVector<QRgb> colours;
    std::array<bool, 32 * 32 * 32> taken{};
    const auto add = [&](QRgb c) {
      // The key is the upper five bits of red, green and blue. The first colour to reach a cell
      // keeps it and later ones are dropped, which is why the flat colours are added before the
      // blends.
      const int cell = ((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3);
      if (taken[static_cast<std::size_t>(cell)] || colours.size() >= 256) return;
      taken[static_cast<std::size_t>(cell)] = true;
      colours.push_back(c);
    };
    const std::array<QRgb, 15> flat{kBackground, kText,   kSubtle,   kRoad,   kWhite,   kLane,       kEdge, kIdle,
                                    kBusy,       kQueued, kArriving, kServed, kAbandon, kTurnedAway, kTrack};
    for (const QRgb c : flat) add(c);
    const std::array<QRgb, 5> cars{kQueued, kArriving, kServed, kAbandon, kTurnedAway};
    const std::array<QRgb, 6> grounds{kBackground, kLane, kRoad, kIdle, kBusy, kWhite};
    // Two, four and six eighths: 47 blends a round, 141 in all. With 15 flat colours and the 8
    // below, at most 164 are offered, well under 256.
    for (int e = 2; e <= 6; e += 2) {
      for (const QRgb car : cars) add(Blend(kWhite, car, e));
      for (const QRgb ground : grounds) add(Blend(kText, ground, e));
      for (const QRgb ground : grounds) add(Blend(kSubtle, ground, e));
      for (const QRgb car : cars) {
        for (const QRgb ground : grounds) add(Blend(car, ground, e));
      }
    }
    for (int e = 1; e <= 7; e += 2) {
      add(Blend(kText, kBackground, e));
      add(Blend(kWhite, kQueued, e));
    }
    return colours;
  }();
  return palette;
}

// Reads the kit's sizes, so Refresh must have run for the same area. Widths are taken from the
// right: exit, booths and plaza first, then the road's minimum, and the lane gets whole slots of
// what remains.
TAnimationPainter::TLayout TAnimationPainter::Layout(const QRectF& area, const TAnimationLook& look) const {
  const TKit& k = *m_kit;
  const double s = k.S;
  TLayout at;
  const double width = area.width() - 2.0 * kPad * s;
  at.Header = QRectF(area.left() + kPad * s, area.top() + kPad * s, width, k.ClockLine + 2.0 * k.TextLine);
  at.Legend = QRectF(area.left() + kPad * s, area.bottom() - kPad * s - k.TextLine, width, k.TextLine);
  // On a low picture the header and legend can take all the height; the scene then gets 0, not a
  // negative height.
  at.Scene = QRectF(at.Header.left(), at.Header.bottom() + kPad * s, width,
                    std::max(0.0, at.Legend.top() - at.Header.bottom() - 2.0 * kPad * s));
  const double road = std::max(1.6 * k.CarWidth, 0.12 * width);
  // Room for a few leaving vehicles to be seen driving apart.
  const double exit = std::max(2.6 * k.CarWidth, 0.16 * width);
  at.ExitRight = at.Scene.right();
  at.BoothRight = at.ExitRight - exit;
  at.BoothLeft = at.BoothRight - (k.CarWidth + 20.0 * s);
  at.LaneRight = at.BoothLeft - kPlaza * s;
  at.RoadLeft = at.Scene.left();
  const double room = std::max(0.0, at.LaneRight - (at.RoadLeft + road));
  const auto fitting = static_cast<std::size_t>(std::floor(room / k.Slot));
  // The places for waiting are the capacity less the servers: 10 with 2 servers leaves 8. -1 means
  // no limit to draw.
  const std::int64_t limit = look.Capacity ? *look.Capacity - look.Servers : -1;
  // The sign is tested before the cast, since -1 as an unsigned number would be enormous.
  at.Limited = limit >= 0 && static_cast<std::size_t>(limit) <= fitting;
  if (at.Limited) {
    at.Places = static_cast<std::size_t>(limit);
    at.QueueShown = at.Places;
  } else {
    // The last place holds "+n" when the queue is longer.
    at.Places = fitting;
    // If 7 places fit, 6 show vehicles and the seventh is kept for "+n". The test keeps 0 - 1 from
    // wrapping round.
    at.QueueShown = fitting > 0 ? fitting - 1 : 0;
  }
  // The lane is measured back from the booths, so a short one leaves a longer road in front of it.
  at.Entry = at.LaneRight - static_cast<double>(at.Places) * k.Slot;
  const double middle = at.Scene.center().y();
  at.LaneTop = std::round(middle - k.LaneHeight / 2.0);
  at.LaneBottom = at.LaneTop + k.LaneHeight;
  return at;
}

// Works before the first paint too: the images are then made for a ratio of 1, and Paint remakes
// them if its device has another.
std::size_t TAnimationPainter::QueueShown(const QRectF& area, const TAnimationLook& look) const {
  // Sizes depend on the area alone: the images stay those of the last paint.
  Refresh(area, look, m_kit->Dpr > 0.0 ? m_kit->Dpr : 1.0);
  return Layout(area, look).QueueShown;
}

void TAnimationPainter::PaintHeader(QPainter& painter, const TLayout& at, const TReplayFrame& frame,
                                    const TAnimationLook& look) const {
  const TKit& k = *m_kit;
  const double s = k.S;
  const TReplayCounters& n = frame.Counters;
  double x = at.Header.left();
  double y = at.Header.top();
  x = k.ClockPrefix.Draw(painter, x, y);
  x = k.ClockDigits.Draw(painter, x, y, Minutes(frame.Clock).View());
  k.ClockMinutes.Draw(painter, x, y);

  // What has left so far, on the clock's line at the right.
  const TNumber served = Count(n.Served);
  const TNumber abandoned = Count(n.Abandoned);
  const TNumber turnedAway = Count(n.TurnedAway);
  const bool showAbandoned = n.Abandoned > 0;
  // Turned-away vehicles are counted on show, even at 0, wherever there is a room limit;
  // abandonments appear with the first one.
  const bool showTurnedAway = look.Capacity.has_value();
  // The width must add up the same pieces, under the same conditions, as are drawn below, or the
  // tally would not end at the right margin.
  double tally = k.Served.Width + k.TextDigits.Width(served.View());
  if (showAbandoned) tally += k.Abandoned.Width + k.TextDigits.Width(abandoned.View());
  if (showTurnedAway) tally += k.TurnedAway.Width + k.TextDigits.Width(turnedAway.View());
  const double tallyY = y + (k.ClockLine - k.TextLine) / 2.0;
  x = std::max(x + 20.0 * s, at.Header.right() - tally);
  x = k.Served.Draw(painter, x, tallyY);
  x = k.TextDigits.Draw(painter, x, tallyY, served.View());
  if (showAbandoned) {
    x = k.Abandoned.Draw(painter, x, tallyY);
    x = k.TextDigits.Draw(painter, x, tallyY, abandoned.View());
  }
  if (showTurnedAway) {
    x = k.TurnedAway.Draw(painter, x, tallyY);
    k.TextDigits.Draw(painter, x, tallyY, turnedAway.View());
  }

  y += k.ClockLine;
  x = k.InSystem.Draw(painter, at.Header.left(), y);
  x = k.TextDigits.Draw(painter, x, y, Count(n.InSystem).View());
  x = k.Waiting.Draw(painter, x, y);
  x = k.TextDigits.Draw(painter, x, y, Count(n.Waiting).View());
  x = k.Busy.Draw(painter, x, y);
  x = k.TextDigits.Draw(painter, x, y, Count(n.Busy).View());
  x = k.Of.Draw(painter, x, y);
  k.TextDigits.Draw(painter, x, y, Count(static_cast<std::int64_t>(frame.Booths.size())).View());

  y += k.TextLine;
  // Takes y by reference, so it writes on the line y has just moved to. A missing value is a dash
  // without "min".
  const auto minutes = [&](double value, double from) {
    if (std::isnan(value)) return k.Dash.Draw(painter, from, y);
    const double after = k.TextDigits.Draw(painter, from, y, Minutes(value).View());
    return k.Minutes.Draw(painter, after, y);
  };
  x = k.SoFar.Draw(painter, at.Header.left(), y);
  x = minutes(n.RunningMean(), x);
  x = k.Dot.Draw(painter, x, y);
  x = k.Theory.Draw(painter, x, y);
  minutes(look.TheoryMinutes, x);
}

void TAnimationPainter::PaintLegend(QPainter& painter, const TLayout& at) const {
  TKit& k = *m_kit;
  const double s = k.S;
  const double y = at.Legend.top() + (at.Legend.height() - 12.0 * s) / 2.0;
  const double textY = at.Legend.top() + (at.Legend.height() - k.SmallDigits.Height) / 2.0;
  double x = at.Legend.left();
  // Draws one sample and moves x on: 22 for the sample and 6 of gap, then the label, then 22
  // before the next. The marks are numbered as in Paint's vehicle.
  const auto item = [&](QRgb colour, const TLabel& label, int mark) {
    painter.translate(x, y);
    painter.setPen(k.NoPen);
    painter.setBrush(k.Brush(colour));
    painter.drawPath(k.LegendCar);
    painter.setPen(k.Mark);
    if (mark == 1) {
      painter.drawLine(QPointF(7.0 * s, 2.5 * s), QPointF(15.0 * s, 9.5 * s));
      painter.drawLine(QPointF(15.0 * s, 2.5 * s), QPointF(7.0 * s, 9.5 * s));
    } else if (mark == 2) {
      painter.drawLine(QPointF(6.0 * s, 6.0 * s), QPointF(16.0 * s, 6.0 * s));
    }
    // Undone at once, because the label and the next item use coordinates of the whole picture.
    painter.translate(-x, -y);
    x = label.Draw(painter, x + 28.0 * s, textY) + 22.0 * s;
  };
  item(kArriving, k.LegendArriving, 0);
  item(kQueued, k.LegendQueued, 0);
  item(kServed, k.LegendServed, 0);
  item(kAbandon, k.LegendAbandon, 1);
  item(kTurnedAway, k.LegendTurnedAway, 2);
}

void TAnimationPainter::Paint(QPainter& painter, const QRectF& area, const TReplayFrame& frame,
                              const TAnimationLook& look) const {
  Refresh(area, look, painter.device() != nullptr ? painter.device()->devicePixelRatio() : 1.0);
  TKit& k = *m_kit;
  const double s = k.S;
  const TLayout at = Layout(area, look);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // Covers the whole area: the view tells Qt not to erase it, and Grab's new image holds undefined
  // pixels.
  painter.fillRect(area, k.Brush(kBackground));

  // A vehicle with its number, its top left at (x, y); marks: 1 a cross
  // (gives up), 2 a bar (turned away).
  const auto vehicle = [&](double x, double y, QRgb colour, std::int64_t number, int mark) {
    painter.translate(x, y);
    painter.setPen(k.NoPen);
    painter.setBrush(k.Brush(colour));
    painter.drawPath(k.Car);
    painter.translate(-x, -y);
    const double cy = y + k.CarHeight / 2.0;
    if (mark != 0) {
      // The mark stands out past the vehicle's back, clear of its number.
      const double mx = x - 7.0 * s;
      painter.setPen(k.Mark);
      painter.setBrush(k.Brush(colour));
      // Centred 7 behind the vehicle with a radius of 7, so it takes up 14 to the left of x. The
      // limits on x for the abandoning and turned-away vehicles below leave that space.
      painter.drawEllipse(QPointF(mx, cy), 7.0 * s, 7.0 * s);
      if (mark == 1) {
        painter.drawLine(QPointF(mx - 3.5, cy - 3.5), QPointF(mx + 3.5, cy + 3.5));
        painter.drawLine(QPointF(mx + 3.5, cy - 3.5), QPointF(mx - 3.5, cy + 3.5));
      } else {
        painter.drawLine(QPointF(mx - 4.0 * s, cy), QPointF(mx + 4.0 * s, cy));
      }
    }
    k.CarDigits.DrawCentred(painter, x + k.CarWidth / 2.0, cy, Count(number).View());
  };
  const double carY = at.LaneTop + (k.LaneHeight - k.CarHeight) / 2.0;

  // The approach road, with its dashes.
  const double laneMiddle = (at.LaneTop + at.LaneBottom) / 2.0;
  if (at.Entry > at.RoadLeft) {
    painter.fillRect(QRectF(at.RoadLeft, at.LaneTop, at.Entry - at.RoadLeft, k.LaneHeight), k.Brush(kRoad));
    // Dashes 10 long, one every 22; one that would run into the lane is not drawn.
    for (double x = at.RoadLeft + 4.0 * s; x + 10.0 * s < at.Entry; x += 22.0 * s) {
      painter.fillRect(QRectF(x, laneMiddle - 1.0 * s, 10.0 * s, 2.0 * s), k.Brush(kWhite));
    }
    k.Arrivals.Draw(painter, at.RoadLeft, at.LaneTop - k.TextLine);
  }

  // The booths: rows of one height, as many as fit.
  const auto servers = static_cast<std::int64_t>(frame.Booths.size());
  const double sceneHeight = at.Scene.height();
  // The height is shared out among the booths, but a few do not stretch past FullRow and many do
  // not shrink below SmallRow. Without servers there is no division.
  const double row =
      servers > 0 ? std::clamp(sceneHeight / static_cast<double>(servers), k.SmallRow, k.FullRow) : k.FullRow;
  const auto fit = static_cast<std::int64_t>(std::floor(sceneHeight / row));
  // When not all fit, one row goes to the "+n" text: of 40 booths with room for 20, 19 are drawn
  // and 21 are counted in that row.
  const std::int64_t shown = servers <= fit ? servers : std::max<std::int64_t>(fit - 1, 0);
  const std::int64_t rows = shown + (shown < servers ? 1 : 0);
  // Centred on the lane, then kept inside the scene. The inner max keeps the upper bound from
  // falling below the lower one, which std::clamp does not allow.
  const double boothsTop = std::clamp(laneMiddle - static_cast<double>(rows) * row / 2.0, at.Scene.top(),
                                      std::max(at.Scene.top(), at.Scene.bottom() - static_cast<double>(rows) * row));
  const double boothWidth = at.BoothRight - at.BoothLeft;
  const auto rowTop = [&](std::int64_t r) { return boothsTop + static_cast<double>(r) * row; };

  // The plaza joins the lane to the booths; the lane's places are ticked.
  const double plazaTop = std::min(at.LaneTop, boothsTop);
  const double plazaBottom = std::max(at.LaneBottom, rowTop(rows));
  // Runs 4 under the booths, which are drawn later and cover it, so no gap shows between them.
  painter.fillRect(QRectF(at.LaneRight, plazaTop, at.BoothLeft - at.LaneRight + 4.0 * s, plazaBottom - plazaTop),
                   k.Brush(kLane));
  painter.fillRect(QRectF(at.Entry, at.LaneTop, at.LaneRight - at.Entry, k.LaneHeight), k.Brush(kLane));
  painter.setPen(k.Edge);
  painter.drawLine(QPointF(at.Entry, at.LaneTop), QPointF(at.LaneRight, at.LaneTop));
  painter.drawLine(QPointF(at.Entry, at.LaneBottom), QPointF(at.LaneRight, at.LaneBottom));
  // Ticks lie between two places, counted from the front; with no place or one there are none.
  for (std::size_t i = 1; i < at.Places; ++i) {
    const double x = at.LaneRight - static_cast<double>(i) * k.Slot;
    painter.drawLine(QPointF(x, at.LaneTop), QPointF(x, at.LaneTop + 4.0 * s));
    painter.drawLine(QPointF(x, at.LaneBottom - 4.0 * s), QPointF(x, at.LaneBottom));
  }

  std::int64_t hiddenBusy = 0;
  for (std::int64_t b = 0; b < servers; ++b) {
    const TReplayBooth& booth = frame.Booths[static_cast<std::size_t>(b)];
    if (b >= shown) {
      // Vehicle number 0 means a free booth. Booths without a row are not drawn, but their busy
      // ones are counted for the text below.
      if (booth.Vehicle != 0) ++hiddenBusy;
      continue;
    }
    const QRectF box(at.BoothLeft, rowTop(b) + 1.5 * s, boothWidth, row - 3.0 * s);
    const bool busy = booth.Vehicle != 0;
    painter.setPen(busy ? k.BusyEdge : k.Edge);
    painter.setBrush(k.Brush(busy ? kBusy : kIdle));
    painter.drawRect(box);
    if (!busy) continue;
    const double carX = box.left() + (boothWidth - k.CarWidth) / 2.0;
    // No tolerance is needed: the clamp above returns FullRow itself when there is room. Lower
    // rows show a plain block with the number and no bar.
    if (row >= k.FullRow) {
      vehicle(carX, box.top() + 3.0 * s, kQueued, booth.Vehicle, 0);
      // The share of its service done.
      const double done = Clamp01((frame.Clock - booth.Start) / (booth.End - booth.Start));
      const QRectF track(box.left() + 6.0 * s, box.top() + 3.0 * s + k.CarHeight + 4.0 * s, boothWidth - 12.0 * s,
                         3.0 * s);
      painter.fillRect(track, k.Brush(kTrack));
      painter.fillRect(QRectF(track.left(), track.top(), track.width() * done, track.height()), k.Brush(kServed));
    } else {
      painter.fillRect(QRectF(carX, box.top() + 1.0 * s, k.CarWidth, box.height() - 2.0 * s), k.Brush(kQueued));
      k.CarDigits.DrawCentred(painter, carX + k.CarWidth / 2.0, box.center().y(), Count(booth.Vehicle).View());
    }
  }
  if (shown < servers) {
    // "+12 sportelli, 9 occupati"
    const double y = rowTop(shown) + (row - k.SmallDigits.Height) / 2.0;
    double x = at.BoothLeft;
    // One character more than a number needs, for the sign; the text is passed with its length,
    // not with a closing zero.
    char plus[kMaxNumberText + 1] = {'+'};
    const std::size_t length = 1 + FormatDigits(plus + 1, static_cast<std::uint64_t>(servers - shown));
    x = k.SmallDigits.Draw(painter, x, y, {plus, length});
    x = k.MoreBooths.Draw(painter, x, y);
    x = k.SmallDigits.Draw(painter, x, y, Count(hiddenBusy).View());
    k.MoreBusy.Draw(painter, x, y);
  }
  k.Exit.Draw(painter, at.BoothRight + 8.0 * s, at.LaneTop - k.TextLine);

  // The queue, front at the booths; "+n" for those past the last place.
  const std::size_t drawn = std::min(frame.Queue.size(), at.Limited ? at.Places : at.QueueShown);
  for (std::size_t i = 0; i < drawn; ++i) {
    // Vehicle i stands i + 1 slots back from the front, with half a gap on either side.
    vehicle(at.LaneRight - static_cast<double>(i + 1) * k.Slot + kGap * s / 2.0, carY, kQueued, frame.Queue[i].Number,
            0);
  }
  // Counted from the number waiting, not from the queue's list, so it includes those the list may
  // not hold. With 30 waiting and 6 drawn the badge says "+24".
  const std::int64_t beyond = frame.Counters.Waiting - static_cast<std::int64_t>(drawn);
  // The badge needs a free place after the last vehicle; a limited lane drawn full has none.
  if (beyond > 0 && drawn < at.Places) {
    const QRectF badge(at.LaneRight - static_cast<double>(drawn + 1) * k.Slot + kGap * s / 2.0, carY, k.CarWidth,
                       k.CarHeight);
    painter.setPen(k.Edge);
    painter.setBrush(k.Brush(kWhite));
    painter.drawRect(badge);
    char plus[kMaxNumberText + 1] = {'+'};
    const std::size_t length = 1 + FormatDigits(plus + 1, static_cast<std::uint64_t>(beyond));
    k.SmallDigits.DrawCentred(painter, badge.center().x(), badge.center().y(), {plus, length});
  }

  // The room limit: a barrier at the lane's entry, or its value where the
  // lane goes on past the picture.
  if (look.Capacity) {
    const TNumber capacity = Count(*look.Capacity);
    const double labelY = at.LaneBottom + 6.0 * s;
    if (at.Limited) {
      painter.setPen(k.Barrier);
      painter.drawLine(QPointF(at.Entry - 3.0 * s, at.LaneTop - 6.0 * s),
                       QPointF(at.Entry - 3.0 * s, at.LaneBottom + 6.0 * s));
    }
    const double x = k.Capacity.Draw(painter, at.Entry - 4.0 * s, labelY + 4.0 * s);
    k.TextDigits.Draw(painter, x, labelY + 4.0 * s, capacity.View());
  }

  // The next vehicle drives in as its arrival nears.
  const double roadEnd = at.Entry - 6.0 - k.CarWidth;
  if (frame.NextArrival && roadEnd > at.RoadLeft) {
    // The position is the share of time gone between two arrivals: after one at 12 and before one
    // at 15, the clock at 14 puts the vehicle two thirds along. With no time between them it is
    // already at the end.
    const double span = frame.NextArrival->Arrival - frame.PreviousArrival;
    const double f = span > 0.0 ? Clamp01((frame.Clock - frame.PreviousArrival) / span) : 1.0;
    vehicle(at.RoadLeft + f * (roadEnd - at.RoadLeft), carY, kArriving, frame.NextArrival->Number, 0);
  }

  // Those that left lately, oldest first so that the newest is on top.
  const double window = kLeaving * look.MinutesPerSecond;
  // The window is in simulated minutes: 0.6 seconds of viewing at 5 minutes a second make 3. The
  // count is limited to the entries the array has.
  const std::size_t recent = std::min(frame.RecentCount, TReplayFrame::kRecent);
  const auto departureRow = [&](const TReplayEvent& event) {
    // Servers count from 1, rows from 0. A server past the last row uses that row: with 20 rows,
    // server 35 leaves from row 19, beside the "+n" text.
    return std::min<std::int64_t>(std::max(event.Server, 1) - 1, std::max<std::int64_t>(rows - 1, 0));
  };
  const double exitFrom = at.BoothRight + 4.0;
  // p runs from 0 at the booths to 1, where the vehicle touches the picture's right end.
  const auto departureX = [&](double p) { return exitFrom + p * std::max(0.0, at.ExitRight - k.CarWidth - exitFrom); };
  // The exit is short: a departure that a newer one on its row would
  // cover is left out rather than drawn as a jumble of two numbers.
  std::array<bool, TReplayFrame::kRecent> covered{};
  for (std::size_t i = 0; i < recent; ++i) {
    const TReplayEvent& older = frame.Recent[i];
    if (older.Kind != TReplayEventKind::Departure) continue;
    const double olderAge = frame.Clock - older.Time;
    for (std::size_t j = 0; j < i && !covered[i]; ++j) {
      const TReplayEvent& newer = frame.Recent[j];
      const double newerAge = frame.Clock - newer.Time;
      // Only a departure that will be drawn can cover another, so newer ones that are covered
      // themselves, or outside the window, are passed over.
      if (covered[j] || newer.Kind != TReplayEventKind::Departure || !(newerAge >= 0.0 && newerAge <= window)) continue;
      // Both move at the same speed, so the difference in age gives the distance between them.
      // Over a path of 100, a tenth of the window apart means 10, less than a car, and the older
      // one is left out.
      const double gap = window > 0.0 ? (olderAge - newerAge) / window : 0.0;
      covered[i] = departureRow(newer) == departureRow(older) && departureX(gap) - exitFrom < k.CarWidth + 2.0 * s;
    }
  }
  // Entry 0 is the newest. The test comes before the decrement, so the unsigned index stops after
  // 0 without wrapping round.
  for (std::size_t i = recent; i-- > 0;) {
    const TReplayEvent& event = frame.Recent[i];
    const double age = frame.Clock - event.Time;
    // Events later than the clock have a negative age and are skipped; written this way round, the
    // test also drops a NaN.
    if (!(age >= 0.0 && age <= window) || covered[i]) continue;
    const double p = window > 0.0 ? age / window : 1.0;
    switch (event.Kind) {
      case TReplayEventKind::Departure: {
        const double y = rowTop(departureRow(event)) + (row - k.CarHeight) / 2.0;
        vehicle(departureX(p), y, kServed, event.Vehicle, 0);
        break;
      }
      case TReplayEventKind::Abandon: {
        // It has stepped out sideways from the queue, by its middle (where it
        // stood is not kept), and walks off clear of those still waiting.
        const double place = std::max(1.0, std::ceil(static_cast<double>(drawn) / 2.0));
        // Never nearer the lane's entry than the 14 the mark needs behind the vehicle. With 5
        // drawn, the place is the third.
        const double x = std::max(at.Entry + kGap * s / 2.0 + 14.0 * s, at.LaneRight - place * k.Slot + kGap * s / 2.0);
        vehicle(x, at.LaneBottom + 3.0 * s + p * 1.5 * k.LaneHeight, kAbandon, event.Vehicle, 1);
        break;
      }
      case TReplayEventKind::TurnedAway: {
        // It meets the full lane and bounces back up and off the road.
        const double x = at.Entry - 6.0 * s - k.CarWidth - p * 0.5 * std::max(0.0, at.Entry - at.RoadLeft - k.CarWidth);
        // The sine makes the rise quick at first and slow at the end: halfway through it has done
        // 0.71 of it. The limit on x keeps the mark inside the picture.
        vehicle(std::max(at.RoadLeft + 14.0 * s, x), carY - std::sin(p * std::numbers::pi / 2.0) * k.LaneHeight * 1.1,
                kTurnedAway, event.Vehicle, 2);
        break;
      }
      // Nothing leaves at these two; the road, the queue and the booths already show them.
      case TReplayEventKind::Arrival:
      case TReplayEventKind::ServiceStart:
        break;
    }
  }

  // Drawn after the scene, so a vehicle that strays into these bands does not cover their text.
  PaintHeader(painter, at, frame, look);
  PaintLegend(painter, at);
}

TAnimationView::TAnimationView(QWidget* parent) : QWidget(parent) {
  // Spares Qt erasing the widget before each paint. It holds only as long as Paint fills the whole
  // rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(560, 320);
  setAccessibleName(QStringLiteral("Animazione della coda"));
}

QSize TAnimationView::sizeHint() const { return {820, 480}; }

void TAnimationView::SetLook(const TAnimationLook& look) {
  m_look = look;
  // Asks for a repaint later; several calls before it end in one paint.
  update();
}

std::size_t TAnimationView::QueueShown() const { return m_painter.QueueShown(QRectF(rect()), m_look); }

QImage TAnimationView::Grab() const {
  // One pixel for each device-independent one, whatever the screen. On a denser screen this makes
  // the painter remake its text images, and the next paint remakes them again.
  QImage image(size(), QImage::Format_RGB32);
  QPainter painter(&image);
  m_painter.Paint(painter, QRectF(image.rect()), m_frame, m_look);
  return image;
}

void TAnimationView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  m_painter.Paint(painter, QRectF(rect()), m_frame, m_look);
}
