/*
 * Holds a JPEG as its undecoded file bytes; loading reads just the header, and the orientation, to
 * learn the size. Each Draw decodes afresh, straight into the canvas's bitmap.
 */
#include "platform/Jpeg.h"

#include "platform/FileSystem.h"
#include "platform/JpegDecoder.h"
#include "platform/JpegTags.h"

namespace {

const std::uint8_t* Bytes(const QByteArray& data) {
    return reinterpret_cast<const std::uint8_t*>(data.constData());
}

}  // namespace

void TJPEGImage::LoadFromFile(const QByteArray& fileName, FileIdentity* identity) {
    // Gives the old buffer to the reader for reuse; the image is empty from here on and stays so
    // if loading fails.
    QByteArray data = TakeData();
    ReadWholeFileInto(fileName, kMaxPictureFileBytes, data, identity);
    LoadFromData(data);
}

void TJPEGImage::LoadFromData(const QByteArray& data) {
    JpegHeader header;
    if (!data.isEmpty()) {
        header = ReadJpegHeader(Bytes(data), static_cast<std::size_t>(data.size()));
    }
    const bool transposed =
        OrientationOf(ExifOrientation(Bytes(data), static_cast<std::size_t>(data.size())))
            .transposed;
    // Set only once the header is read, so a throw above changes nothing. A transposed 4000 x 3000
    // counts as 3000 x 4000.
    data_ = data;
    width_ = transposed ? header.height : header.width;
    height_ = transposed ? header.width : header.height;
    Changed();
}

QByteArray TJPEGImage::TakeData() {
    width_ = 0;
    height_ = 0;
    return std::move(data_);
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) {
    if (data_.isEmpty()) {
        return;
    }
    DecodeJpegStretched(Bytes(data_), static_cast<std::size_t>(data_.size()), canvas.Bitmap(), rect,
                        displayProfile_);
}

void TJPEGImage::ToScreenImage(QImage& screen) const {
    // Cleared first, so an empty picture or a failed decode leaves a null image.
    screen = QImage();
    if (width_ <= 0 || height_ <= 0) {
        return;
    }
    TBitmap full;
    full.SetSize(width_, height_);
    DecodeJpegStretched(Bytes(data_), static_cast<std::size_t>(data_.size()), full,
                        Rect(0, 0, width_, height_), displayProfile_);
    full.ToScreenImage(screen);
}
