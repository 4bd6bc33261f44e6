#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>
#include <QRgb>

// An animated GIF made of frames of one size, looping, each frame shown for
// the same time. Frames are mapped to one fixed palette (up to 256 colours,
// each pixel to its nearest) and compressed as they are added, so a clip of
// hundreds of frames holds only its compressed bytes.
class TGifWriter {
 public:
  // palette: at most 256 colours; delay in hundredths of a second.
  TGifWriter(int width, int height, const QVector<QRgb>& palette, int delayCentiseconds);
  ~TGifWriter();
  TGifWriter(const TGifWriter&) = delete;
  TGifWriter& operator=(const TGifWriter&) = delete;

  // frame: width x height, any format QImage converts to RGB32.
  void Add(const QImage& frame);
  int Frames() const;

  // The whole file's bytes (after the last frame).
  QByteArray Finish();
  // Writes Finish()'s bytes to `path` safely: an existing file is replaced
  // only once the new one is whole. Throws the program's file errors.
  void Save(const QString& path);
};
