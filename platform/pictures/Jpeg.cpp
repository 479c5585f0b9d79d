/*
 * Keeps a JPEG as its compressed bytes and decodes them anew for each drawing. Loading reads the
 * header and tags into locals, then stores them together; Draw and ToScreenImage pass the stored
 * bytes, orientation and profiles to the decoder.
 */
#include "platform/pictures/Jpeg.h"

#include "platform/pictures/JpegDecoder.h"
#include "platform/pictures/JpegTags.h"
#include "platform/system/FileSystem.h"

namespace {

const std::uint8_t* Bytes(const QByteArray& data) {
    return reinterpret_cast<const std::uint8_t*>(data.constData());
}

}  // namespace

void TJPEGImage::LoadFromFile(const QByteArray& fileName, FileIdentity* identity) {
    // Empties the picture first, so a failed read or a bad header leaves it 0 x 0, and hands its
    // buffer over for the new file.
    QByteArray data = TakeData();
    ReadWholeFileInto(fileName, kMaxPictureFileBytes, data, identity);
    LoadFromData(data);
}

void TJPEGImage::LoadFromData(const QByteArray& data) {
    const std::uint8_t* bytes = Bytes(data);
    const auto size = static_cast<std::size_t>(data.size());
    JpegHeader header;
    if (size > 0) {
        header = ReadJpegHeader(bytes, size);
    }
    // The tags are read here, once; every draw of the picture uses what they said. All is read
    // before anything is kept, so that an error leaves the picture as it was.
    const TOrientation orientation = OrientationOf(ExifOrientation(bytes, size));
    std::vector<std::uint8_t> profile = EmbeddedIccProfile(bytes, size);
    data_ = data;
    orientation_ = orientation;
    embeddedProfile_ = std::move(profile);
    // With a quarter turn the sides swap: a stored 4000 x 3000 becomes 3000 x 4000.
    width_ = orientation.transposed ? header.height : header.width;
    height_ = orientation.transposed ? header.width : header.height;
    decoderBytes_ = header.workingBytes;
    Changed();
}

// The size and tags go with the bytes, so no stale size describes missing data. The display
// profile stays.
QByteArray TJPEGImage::TakeData() {
    width_ = 0;
    height_ = 0;
    decoderBytes_ = 0;
    orientation_ = {};
    embeddedProfile_ = {};
    return std::move(data_);
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) {
    if (data_.isEmpty()) {
        return;
    }
    DecodeJpegStretched(Bytes(data_), static_cast<std::size_t>(data_.size()), orientation_,
                        embeddedProfile_, canvas.Bitmap(), rect, displayProfile_);
}

void TJPEGImage::ToScreenImage(QImage& screen) const {
    // Cleared first, so an empty picture does not leave the caller's earlier image standing.
    screen = QImage();
    if (width_ <= 0 || height_ <= 0) {
        return;
    }
    TBitmap full;
    // The bitmap has the upright size and the target rectangle covers it, so pixels are drawn one
    // to one.
    full.SetSize(width_, height_);
    DecodeJpegStretched(Bytes(data_), static_cast<std::size_t>(data_.size()), orientation_,
                        embeddedProfile_, full, Rect(0, 0, width_, height_), displayProfile_);
    full.ToScreenImage(screen);
}
