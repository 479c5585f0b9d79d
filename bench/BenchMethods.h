// The ways of showing one picture that the benchmark compares, and the transform fixture.
#pragma once

#include "platform/ColourManagement.h"
#include "platform/Graphics.h"
#include "platform/JpegTags.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class Methods {
  public:
    // Fits the picture at path into a cw x ch client area, as the display does.
    Methods(const QString& path, int cw, int ch);

    // The program's own path: TJPEGImage load from file and the display's DrawPicture into the
    // display bitmap.
    void Display();
    // The same with a display bitmap of its own per call: what reusing the storage saves.
    void DisplayFreshBitmap();
    // The limit: a plain full decode with the same settings into a buffer allocated and touched
    // by the first call (the warm-up round).
    void Bare();
    // Full decode into a fresh full-size buffer, then nearest-neighbour scaling to the upright
    // picture as its EXIF orientation says, and the scaled pixels converted from an embedded
    // profile to sRGB with the program's transform.
    void Naive();
    // Qt's reader (allocation limit lifted, turned as the EXIF orientation says), QImage::scaled
    // with FastTransformation, and the scaled pixels converted to sRGB when Qt reads a profile.
    void Qt();
    // Stops the program unless Display and Naive give the same bytes.
    void CheckHonesty();

  private:
    QByteArray path_;
    int width_ = 0, height_ = 0;              // the picture, upright
    int storedWidth_ = 0, storedHeight_ = 0;  // as stored
    TOrientation orientation_;
    std::shared_ptr<const TColourTransform> transform_;  // null: no conversion
    int fitWidth_ = 0, fitHeight_ = 0;
    bool grey_ = false;
    TBitmap bitmap_;
    std::vector<std::uint8_t> bareBuffer_;
    std::vector<std::uint8_t> naiveResult_;
    QImage qtResult_;
};

// Stops the program unless the pictures at the two paths decode to the same pixels (libjpeg's
// plain decode, tags left aside): a tagged fixture must differ from its untagged one in the tag
// only.
void CheckSamePixels(const QString& path, const QString& otherPath);

class TransformBench {
  public:
    TransformBench(int width, int height);
    void Keep(QImage image) { result_ = std::move(image); }
    TBitmap bitmap;
    QImage image;  // the same pixels, 24 bits blue-green-red

  private:
    QImage result_;
};
