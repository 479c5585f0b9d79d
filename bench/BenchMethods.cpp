#include "bench/BenchMethods.h"

#include "platform/FileSystem.h"
#include "platform/FitRule.h"
#include "platform/Jpeg.h"
#include "support/JpegFixtures.h"

#include <QImageReader>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

Methods::Methods(const QString& path, int cw, int ch) : path_(path.toLocal8Bit()) {
    // Only the header here: the memory of a child that runs one method is that method's own.
    TJPEGImage jpeg;
    const QByteArray data = ReadWholeFile(path_, kMaxPictureFileBytes);
    jpeg.LoadFromData(data);
    width_ = jpeg.Width();
    height_ = jpeg.Height();
    const TRect fit = FittedRect(width_, height_, cw, ch);
    fitWidth_ = fit.Width();
    fitHeight_ = fit.Height();
    FullDecode(data, true, [&](int, int, int components) {
        grey_ = components == 1;
        return nullptr;
    });
}

void Methods::Display() {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path_);
    DrawPicture(jpeg, Rect(0, 0, fitWidth_, fitHeight_), bitmap_);
}

void Methods::DisplayFreshBitmap() {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path_);
    TBitmap fresh;
    DrawPicture(jpeg, Rect(0, 0, fitWidth_, fitHeight_), fresh);
}

void Methods::Bare() {
    if (bareBuffer_.empty()) {
        bareBuffer_.assign(static_cast<std::size_t>(width_) * height_ * (grey_ ? 1 : 3), 1);
    }
    const auto intoBuffer = [&](int, int, int) { return bareBuffer_.data(); };
    if (!FullDecode(ReadWholeFile(path_, kMaxPictureFileBytes), true, intoBuffer)) {
        std::fprintf(stderr, "bare decode failed\n");
        std::exit(1);
    }
}

void Methods::Naive() {
    const QByteArray data = ReadWholeFile(path_, kMaxPictureFileBytes);
    const std::size_t components = grey_ ? 1 : 3;
    std::vector<std::uint8_t> full(static_cast<std::size_t>(width_) * height_ * components);
    if (!FullDecode(data, true, [&](int, int, int) { return full.data(); })) {
        std::fprintf(stderr, "naive decode failed\n");
        std::exit(1);
    }
    std::vector<std::uint8_t> scaled(static_cast<std::size_t>(fitWidth_) * fitHeight_ * 3);
    for (int dy = 0; dy < fitHeight_; ++dy) {
        const auto sy = static_cast<std::size_t>((2LL * dy + 1) * height_ / (2LL * fitHeight_));
        for (int dx = 0; dx < fitWidth_; ++dx) {
            const auto sx = static_cast<std::size_t>((2LL * dx + 1) * width_ / (2LL * fitWidth_));
            const std::uint8_t* p = full.data() + (sy * width_ + sx) * components;
            std::uint8_t* q = scaled.data() + (static_cast<std::size_t>(dy) * fitWidth_ + dx) * 3;
            q[0] = p[0];
            q[1] = p[components > 1 ? 1 : 0];
            q[2] = p[components > 1 ? 2 : 0];
        }
    }
    naiveResult_ = std::move(scaled);
}

void Methods::Qt() {
    QImageReader reader(QString::fromLocal8Bit(path_));
    reader.setAllocationLimit(0);
    const QImage full = reader.read();
    qtResult_ = full.scaled(fitWidth_, fitHeight_, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void Methods::CheckHonesty() {
    Display();
    Naive();
    for (int y = 0; y < fitHeight_; ++y) {
        if (std::memcmp(bitmap_.ScanLine(y),
                        naiveResult_.data() + static_cast<std::size_t>(y) * fitWidth_ * 3,
                        static_cast<std::size_t>(fitWidth_) * 3) != 0) {
            std::fprintf(stderr, "display and naive differ in row %d of %s\n", y,
                         path_.constData());
            std::exit(2);
        }
    }
}

TransformBench::TransformBench(int width, int height)
    : image(width, height, QImage::Format_BGR888) {
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    std::mt19937 rng(11);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < 3 * width; ++x) {
            row[x] = static_cast<std::uint8_t>(rng());
        }
        std::memcpy(image.scanLine(y), row, static_cast<std::size_t>(width) * 3);
    }
}
