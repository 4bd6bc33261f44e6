#include "toolkit/GifWriter.h"

#include <gif_lib.h>

#include <QFile>
#include <array>
#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "core/errors/Exceptions.h"
#include "core/files/SafeFileWriter.h"

namespace {

constexpr int kCells = 32 * 32 * 32;

int Cell(int r, int g, int b) { return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3); }

int Distance(QRgb a, int r, int g, int b) {
  const int dr = qRed(a) - r;
  const int dg = qGreen(a) - g;
  const int db = qBlue(a) - b;
  return dr * dr + dg * dg + db * db;
}

// GIF colour tables hold a power of two of colours, 2 at least.
int TableSize(qsizetype colours) {
  int size = 2;
  while (size < colours) size *= 2;
  return size;
}

[[noreturn]] void Fail(int error) {
  if (error == E_GIF_ERR_WRITE_FAILED || error == E_GIF_ERR_NOT_ENOUGH_MEM) throw EWriteError("Stream write error");
  throw Exception(std::string("GIF: ") + GifErrorString(error));
}

}  // namespace

TGifWriter::TGifWriter(int width, int height, const QVector<QRgb>& palette, int delayCentiseconds)
    : m_width(width), m_height(height), m_delay(delayCentiseconds) {
  constexpr int kMaxSide = std::numeric_limits<std::uint16_t>::max();
  if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) {
    throw std::invalid_argument("GIF frame size out of range");
  }
  if (palette.isEmpty() || palette.size() > 256) throw std::invalid_argument("GIF palette needs 1 to 256 colours");
  if (delayCentiseconds < 0 || delayCentiseconds > kMaxSide) throw std::invalid_argument("GIF delay out of range");

  m_nearest.resize(kCells);
  for (int r = 0; r < 32; ++r) {
    for (int g = 0; g < 32; ++g) {
      for (int b = 0; b < 32; ++b) {
        const int cr = (r << 3) | 4;
        const int cg = (g << 3) | 4;
        const int cb = (b << 3) | 4;
        int best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        for (qsizetype i = 0; i < palette.size(); ++i) {
          const int d = Distance(palette[i], cr, cg, cb);
          if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
          }
        }
        m_nearest[static_cast<std::size_t>((r << 10) | (g << 5) | b)] = static_cast<std::uint8_t>(best);
      }
    }
  }
  // A palette colour's own cell is that colour, whatever lies nearer the
  // cell's centre: the picture's flat areas come out exact. Backwards, so
  // that the first of two colours sharing a cell wins.
  for (qsizetype i = palette.size() - 1; i >= 0; --i) {
    const QRgb c = palette[i];
    m_nearest[static_cast<std::size_t>(Cell(qRed(c), qGreen(c), qBlue(c)))] = static_cast<std::uint8_t>(i);
  }
  m_line.resize(static_cast<std::size_t>(width));

  int error = 0;
  m_gif = EGifOpen(this, &TGifWriter::Append, &error);
  if (m_gif == nullptr) Fail(error);

  const int size = TableSize(palette.size());
  std::vector<GifColorType> colours(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
  for (qsizetype i = 0; i < palette.size(); ++i) {
    colours[static_cast<std::size_t>(i)] = {static_cast<GifByteType>(qRed(palette[i])),
                                            static_cast<GifByteType>(qGreen(palette[i])),
                                            static_cast<GifByteType>(qBlue(palette[i]))};
  }
  ColorMapObject* map = GifMakeMapObject(size, colours.data());
  if (map == nullptr) {
    EGifCloseFile(m_gif, &error);
    m_gif = nullptr;
    throw std::bad_alloc();
  }
  EGifSetGifVersion(m_gif, true);
  const int status = EGifPutScreenDesc(m_gif, width, height, GifBitSize(size), 0, map);
  GifFreeMapObject(map);
  Check(status);

  // Browsers and viewers loop a clip forever with this block (count 0).
  static const char kNetscape[] = "NETSCAPE2.0";
  static const std::array<GifByteType, 3> kLoopForever{1, 0, 0};
  Check(EGifPutExtensionLeader(m_gif, APPLICATION_EXT_FUNC_CODE));
  Check(EGifPutExtensionBlock(m_gif, 11, kNetscape));
  Check(EGifPutExtensionBlock(m_gif, static_cast<int>(kLoopForever.size()), kLoopForever.data()));
  Check(EGifPutExtensionTrailer(m_gif));
}

TGifWriter::~TGifWriter() {
  if (m_gif != nullptr) {
    int error = 0;
    EGifCloseFile(m_gif, &error);
  }
}

int TGifWriter::Append(GifFileType* gif, const std::uint8_t* bytes, int length) {
  auto* self = static_cast<TGifWriter*>(gif->UserData);
  // No exception may cross giflib's C frames.
  try {
    self->m_bytes.append(reinterpret_cast<const char*>(bytes), length);
  } catch (...) {
    return 0;
  }
  return length;
}

void TGifWriter::Check(int status) {
  if (status != GIF_OK) {
    const int error = m_gif->Error;
    int ignored = 0;
    EGifCloseFile(m_gif, &ignored);
    m_gif = nullptr;
    Fail(error);
  }
}

void TGifWriter::Add(const QImage& frame) {
  if (m_gif == nullptr) throw std::logic_error("GIF already finished");
  if (frame.width() != m_width || frame.height() != m_height) throw std::invalid_argument("GIF frame of another size");
  const QImage rgb = frame.format() == QImage::Format_RGB32 || frame.format() == QImage::Format_ARGB32
                         ? frame
                         : frame.convertToFormat(QImage::Format_RGB32);

  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = m_delay;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  std::array<GifByteType, 4> extension{};
  EGifGCBToExtension(&control, extension.data());
  Check(EGifPutExtension(m_gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extension.size()), extension.data()));
  Check(EGifPutImageDesc(m_gif, 0, 0, m_width, m_height, false, nullptr));
  for (int y = 0; y < m_height; ++y) {
    const auto* pixels = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < m_width; ++x) {
      const QRgb p = pixels[x];
      m_line[static_cast<std::size_t>(x)] = m_nearest[static_cast<std::size_t>(Cell(qRed(p), qGreen(p), qBlue(p)))];
    }
    Check(EGifPutLine(m_gif, m_line.data(), m_width));
  }
  ++m_frames;
}

int TGifWriter::Frames() const { return m_frames; }

QByteArray TGifWriter::Finish() {
  if (m_gif != nullptr) {
    int error = 0;
    GifFileType* gif = m_gif;
    m_gif = nullptr;
    if (EGifCloseFile(gif, &error) != GIF_OK) Fail(error);
  }
  return m_bytes;
}

void TGifWriter::Save(const QString& path) {
  const QByteArray bytes = Finish();
  TSafeFileWriter file(QFile::encodeName(path).toStdString());
  file.Write({bytes.constData(), static_cast<std::size_t>(bytes.size())});
  file.Commit();
}
