#pragma once

#include <QFont>
#include <QStringList>

// The font of the whole program. The window's boxes were drawn for a 12-pixel
// sans font of Segoe UI's widths; wider fonts, such as Debian's default
// DejaVu Sans, wrap labels and clip headers. An Arial-metric font (Liberation
// Sans, from fonts-liberation2) fits every box with room to spare, so the
// first of those installed is used at 12 pixels. Without any, the desktop's
// sans font is used at the largest size, 12 pixels at most, at which it is
// no wider than Arial at 12 pixels.
QFont WindowFont(const QStringList& installedFamilies);

// WindowFont for the fonts installed here, made the application's font.
void UseWindowFont();
