// The JPEG image class: holds a file's bytes, what its tags say about showing it (orientation and
// embedded colour profile, read once when it loads) and its upright size (the header's, turned as
// the orientation says); the pixels are decoded only when the picture is drawn.
#pragma once

#include "platform/base/Graphics.h"
#include "platform/pictures/JpegTags.h"
#include "platform/system/FileSystem.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

class TJPEGImage : public TGraphic {
  public:
    TJPEGImage() = default;

    // Reads the whole file (a regular file, opened without blocking) and its JPEG header, into the
    // storage of the bytes held before when it is large enough. An empty file gives a 0 x 0
    // picture. Raises EFOpenError or EJPEG; on an error nothing is kept. When identity is given,
    // it receives the identity of the file read.
    void LoadFromFile(const QByteArray& fileName, FileIdentity* identity = nullptr);
    // The same for bytes already in memory (the window's stored banner).
    void LoadFromData(const QByteArray& data);

    // Hands over the file's bytes (so that their storage can be reused) and leaves an empty
    // 0 x 0 picture without tags.
    QByteArray TakeData();
    // The bytes held for the file: its data (the buffer's spare room included) and its embedded
    // profile.
    std::size_t DataBytes() const noexcept {
        return static_cast<std::size_t>(data_.capacity()) + embeddedProfile_.capacity();
    }

    // The picture's size as shown: upright.
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // What libjpeg allocates to decode it (JpegHeader::workingBytes); 0 without a picture.
    std::uint64_t DecoderBytes() const { return decoderBytes_; }

    // How the stored pixels turn upright, from the file's EXIF orientation (as stored when the
    // tag is missing, doubtful or broken).
    const TOrientation& Orientation() const { return orientation_; }
    // The file's embedded ICC profile (empty: none, or its chunks broken).
    const std::vector<std::uint8_t>& EmbeddedProfile() const { return embeddedProfile_; }

    // The ICC profile the pixels are converted to when the file embeds a profile of its own
    // (empty: sRGB). Kept across loads.
    void SetDisplayProfile(const QByteArray& profile) { displayProfile_ = profile; }
    const QByteArray& DisplayProfile() const { return displayProfile_; }

    // Decodes at full size and samples nearest-neighbour into rect of the canvas's bitmap, upright
    // and in the display's colours. Touches no control, so it may run on a worker.
    void Draw(TCanvas& canvas, const TRect& rect) override;
    void ToScreenImage(QImage& screen) const override;

  private:
    QByteArray data_;
    QByteArray displayProfile_;
    TOrientation orientation_;
    std::vector<std::uint8_t> embeddedProfile_;
    int width_ = 0;
    int height_ = 0;
    std::uint64_t decoderBytes_ = 0;
};
