#pragma once

// The presenters' tests: texts made from results built by hand, with the
// window's decimal separator and no widget.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <ostream>

#include "core/text/NumberText.h"

// Failed comparisons of texts print the text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* os) { *os << texts.join(" | ").toStdString(); }

// The window's separator on an Italian desktop, as the widget tests set it.
class Presenter : public ::testing::Test {
 protected:
  void SetUp() override {
    m_separator = FormatSettings.DecimalSeparator;
    FormatSettings.DecimalSeparator = U',';
  }
  void TearDown() override { FormatSettings.DecimalSeparator = m_separator; }

 private:
  char32_t m_separator = U'.';
};
