#pragma once

#include <QByteArray>
#include <QImage>
#include <QRgb>
#include <QString>
#include <QVector>
#include <cstdint>
#include <vector>

struct GifFileType;

// An animated GIF made of frames of one size, looping, each frame shown for
// the same time. Frames are mapped to one fixed palette (up to 256 colours,
// each pixel to its nearest) and compressed as they are added, so a clip of
// hundreds of frames holds only its compressed bytes.
//
// The nearest colour is looked up by the pixel's 5-bit RGB cell: a palette
// colour is always written as itself (unless two share a cell: the first
// wins), any other colour as the one nearest its cell's centre.
class TGifWriter {
 public:
  // palette: at most 256 colours; delay in hundredths of a second.
  // Throws std::invalid_argument for a size outside 1..65535, a palette
  // empty or too long, a delay outside 0..65535.
  TGifWriter(int width, int height, const QVector<QRgb>& palette, int delayCentiseconds);
  ~TGifWriter();
  TGifWriter(const TGifWriter&) = delete;
  TGifWriter& operator=(const TGifWriter&) = delete;

  // frame: width x height, any format QImage converts to RGB32. Throws
  // std::invalid_argument for another size, std::logic_error after Finish.
  void Add(const QImage& frame);
  int Frames() const;

  // The whole file's bytes (after the last frame). Again: the same bytes.
  QByteArray Finish();
  // Writes Finish()'s bytes to `path` safely: an existing file is replaced
  // only once the new one is whole. Throws the program's file errors.
  void Save(const QString& path);

 private:
  static int Append(GifFileType* gif, const std::uint8_t* bytes, int length);
  void Check(int status);

  int m_width = 0;
  int m_height = 0;
  int m_delay = 0;
  int m_frames = 0;
  GifFileType* m_gif = nullptr;  // null once finished
  QByteArray m_bytes;
  std::vector<std::uint8_t> m_nearest;  // palette index by 5-bit RGB cell
  std::vector<std::uint8_t> m_line;
};
