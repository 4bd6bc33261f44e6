#include "analysis/AnalysisText.h"

#include <cmath>
#include <string_view>

#include "core/text/NumberText.h"

QString DecimalsText(double value, int decimals) {
  if (std::isnan(value)) return QStringLiteral("—");
  char buffer[kMaxNumberText];
  const std::size_t length = FormatDecimals(buffer, value, decimals, FormatSettings);
  return QString::fromUtf8(buffer, static_cast<qsizetype>(length));
}

QString CountText(std::int64_t value) { return QString::number(value); }

QString ShortText(double value) {
  QString text = QString::number(value, 'g', 12).toUpper();
  const QString separator = QString::fromUcs4(&FormatSettings.DecimalSeparator, 1);
  return text.replace(QLatin1Char('.'), separator);
}

QString MeasureText(TMeasure m) {
  const std::string_view name = MeasureName(m);
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QString StationMeasureText(int m) {
  const std::string_view name = kStationMeasureNames[static_cast<std::size_t>(m)];
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QString TheoryKindText(TTheoryKind kind) {
  switch (kind) {
    case TTheoryKind::Exact:
      return QStringLiteral("esatta");
    case TTheoryKind::Approximation:
      return QStringLiteral("approssimazione");
    case TTheoryKind::None:
      break;
  }
  return QStringLiteral("nessuna");
}

QString MeasureValueText(double value, bool share) {
  if (std::isnan(value)) return QStringLiteral("–");
  if (!share) return DecimalsText(value, 3);
  char buffer[kMaxNumberText];
  const std::size_t length = FormatShare(buffer, value, FormatSettings);
  return QString::fromUtf8(buffer, static_cast<qsizetype>(length));
}

QString EstimateText(const TMeanInterval& e, bool share) {
  QString text = MeasureValueText(e.Mean, share);
  if (!std::isnan(e.HalfWidth)) text += QStringLiteral(" ± ") + MeasureValueText(e.HalfWidth, share);
  return text;
}

QString IntervalText(const TMeanInterval& e, bool share) {
  if (std::isnan(e.HalfWidth)) return QStringLiteral("–");
  return MeasureValueText(e.Lower, share) + QStringLiteral(" – ") + MeasureValueText(e.Upper, share);
}

QString InsideText(const std::optional<bool>& inside) {
  if (!inside.has_value()) return QStringLiteral("–");
  return *inside ? QStringLiteral("sì") : QStringLiteral("no");
}
