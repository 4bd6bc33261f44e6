#include "toolkit/WindowFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>

namespace {

constexpr int kPixelSize = 12;
constexpr int kSmallestPixelSize = 8;

// Arial's widths, under their own name or another.
const char* const kArialMetric[] = {"Liberation Sans", "Arimo", "Arial", "Helvetica", "Nimbus Sans"};

// A sample of letters, digits and the window's punctuation, and its width in
// Arial at 12 pixels.
constexpr const char* kSample = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 [](),.-/'";
constexpr double kSampleWidth = 471.0;

}  // namespace

QFont WindowFont(const QStringList& installedFamilies) {
  for (const char* family : kArialMetric) {
    if (installedFamilies.contains(QLatin1String(family), Qt::CaseInsensitive)) {
      QFont font{QString::fromLatin1(family)};
      font.setPixelSize(kPixelSize);
      return font;
    }
  }
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  for (int size = kPixelSize;; --size) {
    font.setPixelSize(size);
    if (size == kSmallestPixelSize || QFontMetricsF(font).horizontalAdvance(QLatin1String(kSample)) <= kSampleWidth)
      return font;
  }
}

void UseWindowFont() { QApplication::setFont(WindowFont(QFontDatabase::families())); }
