// The animated GIF writer: its files read back by giflib and by Qt, pixel by
// pixel; colours off the palette; bad arguments and unwritable paths.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QVector>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/errors/Exceptions.h"
#include "file_test_support.h"
#include "toolkit/GifWriter.h"

namespace {

// Five colours: the colour table is padded to eight.
const QVector<QRgb> kPalette{qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(200, 30, 30), qRgb(30, 90, 200),
                             qRgb(250, 160, 40)};

// The sides differ, so an exchange of width and height or a wrong row length cannot go unnoticed.
constexpr int kWidth = 7;
constexpr int kHeight = 5;

// Frame f's pixel (x, y): a palette index that differs between frames.
int IndexAt(int f, int x, int y) { return (x + 2 * y + f) % static_cast<int>(kPalette.size()); }

// The picture is drawn in one format and converted afterwards, so that the frames of the different
// formats hold the same colours. In frame 2 the pixel (6, 4) has index (6 + 8 + 2) % 5 = 1, which
// is black.
QImage FrameOf(int f, QImage::Format format) {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) image.setPixel(x, y, kPalette[IndexAt(f, x, y)]);
  }
  return image.convertToFormat(format);
}

// A reading position in bytes it does not own; the array must stay alive and unchanged until
// giflib has finished reading.
struct TMemoryRead {
  const QByteArray* bytes;
  qsizetype at = 0;
};

// The callback giflib reads through. It returns how many bytes it delivered, which is fewer than
// asked near the end: with 10 bytes left a request for 255 yields 10, and the next one 0.
int ReadMemory(GifFileType* gif, GifByteType* out, int length) {
  // UserData is the pointer that was handed to DGifOpen.
  auto* in = static_cast<TMemoryRead*>(gif->UserData);
  const int n = static_cast<int>(std::min<qsizetype>(length, in->bytes->size() - in->at));
  std::memcpy(out, in->bytes->constData() + in->at, static_cast<std::size_t>(n));
  in->at += n;
  return n;
}

// Lets a unique_ptr close the file on every way out of a test. The pointer does not call it for
// null, so a failed open needs no special care.
struct TGifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using TGifFile = std::unique_ptr<GifFileType, TGifCloser>;

// The caller supplies the reading position because giflib keeps its address. It and the bytes must
// outlive the reading done through the returned file.
TGifFile Slurp(const QByteArray& bytes, TMemoryRead& in) {
  in.bytes = &bytes;
  int error = 0;
  TGifFile gif(DGifOpen(&in, &ReadMemory, &error));
  // The ASSERT macros cannot be used in a function that returns a value, so the failure is
  // recorded and null handed back; callers have to test for it.
  EXPECT_NE(gif, nullptr) << GifErrorString(error);
  if (gif == nullptr) return gif;
  // This loads all frames with their extension blocks, so the tests can go through SavedImages in
  // any order.
  EXPECT_EQ(DGifSlurp(gif.get()), GIF_OK) << GifErrorString(gif->Error);
  return gif;
}

// Looks in the file's global colour table, which must exist and be longer than the index. qRgb
// sets full alpha, as in kPalette, so the results compare directly.
QRgb ColourOf(const GifFileType* gif, int index) {
  const GifColorType c = gif->SColorMap->Colors[index];
  return qRgb(c.Red, c.Green, c.Blue);
}

QByteArray ThreeFrames(QImage::Format format) {
  TGifWriter writer(kWidth, kHeight, kPalette, 7);
  for (int f = 0; f < 3; ++f) writer.Add(FrameOf(f, format));
  EXPECT_EQ(writer.Frames(), 3);
  return writer.Finish();
}

class GifFormats : public ::testing::TestWithParam<QImage::Format> {};

// What giflib reads back: a looping GIF89a of three frames of the size
// asked, each with its delay and every pixel its colour, whatever format
// the frames came in.
TEST_P(GifFormats, ReadBackByGiflibPixelForPixel) {
  const QByteArray bytes = ThreeFrames(GetParam());
  ASSERT_TRUE(bytes.startsWith("GIF89a"));
  // Declared before the file so that it is destroyed after it.
  TMemoryRead in;
  const TGifFile gif = Slurp(bytes, in);
  ASSERT_NE(gif, nullptr);
  EXPECT_EQ(gif->SWidth, kWidth);
  EXPECT_EQ(gif->SHeight, kHeight);
  ASSERT_EQ(gif->ImageCount, 3);
  ASSERT_NE(gif->SColorMap, nullptr);
  // A GIF colour table holds a power of two entries, so five colours take up eight.
  EXPECT_EQ(gif->SColorMap->ColorCount, 8);

  // The loop block comes before the first frame: "NETSCAPE2.0", then
  // sub-block 1 with a count of 0 (forever).
  const SavedImage& first = gif->SavedImages[0];
  bool loops = false;
  // giflib stores the name and the data that follows it as two neighbouring blocks, so the search
  // goes by pairs and stops one short of the end.
  for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
    const ExtensionBlock& b = first.ExtensionBlocks[i];
    const ExtensionBlock& next = first.ExtensionBlocks[i + 1];
    // The length is tested before the bytes, so the comparison never reads past a shorter block.
    if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 && std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 &&
        next.ByteCount == 3) {
      loops = next.Bytes[0] == 1 && next.Bytes[1] == 0 && next.Bytes[2] == 0;
    }
  }
  EXPECT_TRUE(loops);

  for (int f = 0; f < 3; ++f) {
    GraphicsControlBlock control{};
    ASSERT_EQ(DGifSavedExtensionToGCB(gif.get(), f, &control), GIF_OK);
    // GIF counts delays in hundredths of a second: the 7 given to the writer is 70 ms.
    EXPECT_EQ(control.DelayTime, 7);
    EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
    const SavedImage& image = gif->SavedImages[f];
    ASSERT_EQ(image.ImageDesc.Width, kWidth);
    ASSERT_EQ(image.ImageDesc.Height, kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // The raster is stored row by row. Colours are compared and not indices, so the order of
        // the table is left open. For frame 1 the pixel (2, 3) is raster entry 23 and has index (2
        // + 6 + 1) % 5 = 4, the last colour of the palette.
        EXPECT_EQ(ColourOf(gif.get(), image.RasterBits[y * kWidth + x]), kPalette[IndexAt(f, x, y)])
            << "frame " << f << " at " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Gif, GifFormats,
                         ::testing::Values(QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied,
                                           QImage::Format_RGB888));

// Qt's own reader (the program's viewers and browsers alike) sees every
// frame and the loop.
TEST(GifWriter, ReadByQt) {
  // Not const, because QBuffer takes a pointer it could write through. The reader opens the buffer
  // itself.
  QByteArray bytes = ThreeFrames(QImage::Format_RGB32);
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer, "gif");
  ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
  EXPECT_EQ(reader.imageCount(), 3);
  for (int f = 0; f < 3; ++f) {
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), QSize(kWidth, kHeight));
    // The last pixel of the last row comes out right only if the whole frame was decoded. Its
    // index is 4, 0 and 1 in the three frames. The alpha is set first, so that only the colour
    // counts.
    EXPECT_EQ(image.pixel(kWidth - 1, kHeight - 1) | 0xff000000U, kPalette[IndexAt(f, kWidth - 1, kHeight - 1)]);
  }
  // Qt reports an endless loop as -1.
  EXPECT_EQ(reader.loopCount(), -1);
}

// Colours off the palette (antialiased edges) become the nearest.
TEST(GifWriter, OtherColoursMapToTheNearest) {
  // Nearest in the sense of squared distance over red, green and blue. For the mid grey the blue
  // gives 98² + 38² + 72² = 16232, the orange 23652, the red 24392, and black and white more than
  // 48000 each.
  struct Case {
    QRgb in;
    QRgb out;
  };
  const std::vector<Case> cases{
      {qRgb(250, 10, 10), qRgb(200, 30, 30)},  // towards the red
      {qRgb(20, 20, 20), qRgb(0, 0, 0)},       // a dark grey
      {qRgb(225, 235, 250), qRgb(255, 255, 255)},
      {qRgb(40, 100, 190), qRgb(30, 90, 200)},  // next to the blue's own cell
      {qRgb(240, 150, 60), qRgb(250, 160, 40)},
      {qRgb(128, 128, 128), qRgb(30, 90, 200)},  // mid grey: the blue is nearer than black or white
  };
  // One row with one pixel for each case, so that the raster index is also the case number.
  QImage image(static_cast<int>(cases.size()), 1, QImage::Format_RGB32);
  for (std::size_t i = 0; i < cases.size(); ++i) image.setPixel(static_cast<int>(i), 0, cases[i].in);
  TGifWriter writer(image.width(), 1, kPalette, 0);
  writer.Add(image);
  const QByteArray bytes = writer.Finish();
  TMemoryRead in;
  const TGifFile gif = Slurp(bytes, in);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(gif->ImageCount, 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(ColourOf(gif.get(), gif->SavedImages[0].RasterBits[i]), cases[i].out) << "case " << i;
  }
}

TEST(GifWriter, RefusesBadArguments) {
  // One colour more than the 256 a GIF table can hold.
  const QVector<QRgb> tooMany(257, qRgb(1, 2, 3));
  EXPECT_THROW(TGifWriter(0, 5, kPalette, 5), std::invalid_argument);
  // GIF stores sizes in 16 bits, so 65535 is the largest side the format can express.
  EXPECT_THROW(TGifWriter(5, 70000, kPalette, 5), std::invalid_argument);
  EXPECT_THROW(TGifWriter(5, 5, {}, 5), std::invalid_argument);
  EXPECT_THROW(TGifWriter(5, 5, tooMany, 5), std::invalid_argument);
  EXPECT_THROW(TGifWriter(5, 5, kPalette, -1), std::invalid_argument);

  TGifWriter writer(kWidth, kHeight, kPalette, 5);
  // A refused frame must leave the writer usable: the next line adds a proper one to the same
  // writer.
  EXPECT_THROW(writer.Add(QImage(kWidth + 1, kHeight, QImage::Format_RGB32)), std::invalid_argument);
  writer.Add(FrameOf(0, QImage::Format_RGB32));
  const QByteArray bytes = writer.Finish();
  // Finishing twice has to give the same bytes, not a second trailer or an empty result.
  EXPECT_EQ(writer.Finish(), bytes);
  // This frame has the right size, so the refusal can only be about adding after Finish().
  EXPECT_THROW(writer.Add(FrameOf(1, QImage::Format_RGB32)), std::logic_error);
}

class GifSave : public TempFolderTest {};

TEST_F(GifSave, WritesTheFileWhole) {
  // An older file of the same name is there first, so the test also shows that it is replaced and
  // not appended to.
  WriteBytes(At("clip.gif"), "old");
  TGifWriter writer(kWidth, kHeight, kPalette, 5);
  writer.Add(FrameOf(0, QImage::Format_RGB32));
  // Save() is called without Finish() before it, and Finish() still returns the full contents
  // afterwards.
  writer.Save(QString::fromStdString(At("clip.gif")));
  const QByteArray bytes = writer.Finish();
  EXPECT_EQ(ReadBytes(At("clip.gif")), bytes.toStdString());
}

TEST_F(GifSave, MissingFolderThrowsAndLeavesNothing) {
  TGifWriter writer(kWidth, kHeight, kPalette, 5);
  writer.Add(FrameOf(0, QImage::Format_RGB32));
  EXPECT_THROW(writer.Save(QString::fromStdString(At("missing/clip.gif"))), EFCreateError);
  // The failed save may create neither the missing folder nor a leftover file.
  EXPECT_TRUE(TreeOf(m_dir).empty());
}

}  // namespace
