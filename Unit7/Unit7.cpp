#include "Unit7/Unit7.h"

#include "platform/Errors.h"
#include "platform/Graphics.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Working memory of n bytes; raises EOutOfMemory when the size overflowed or cannot be had.
std::unique_ptr<std::uint8_t[]> Allocate(std::size_t count, std::size_t size) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        throw EOutOfMemory();
    }
    std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow)
                                               std::uint8_t[std::max<std::size_t>(bytes, 1)]);
    if (!memory) {
        throw EOutOfMemory(bytes);
    }
    return memory;
}

// The turns read the whole bitmap once into a block of 32-bit cells (blue, green, red, unused),
// W cells a row, the picture's bottom row first: the layout of a bottom-up 32-bit device-
// independent bitmap.
std::unique_ptr<std::uint8_t[]> ReadCells(const TBitmap& bitmap) {
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    std::size_t cells = 0;
    if (__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                               &cells)) {
        throw EOutOfMemory();
    }
    auto block = Allocate(cells, 4);
    std::uint8_t* out = block.get();
    for (int k = 0; k < height; ++k) {
        const std::uint8_t* row = bitmap.ScanLine(height - 1 - k);
        for (int c = 0; c < width; ++c) {
            out[0] = row[0];
            out[1] = row[1];
            out[2] = row[2];
            out[3] = 0;
            row += 3;
            out += 4;
        }
    }
    return block;
}

// Square tiles keep both the block's rows and the target's rows in cache while turning.
constexpr int kTile = 32;

// Writes cell (k, c) to target row targetRow(c), pixel targetPixel(k), one tile at a time.
template <bool Left>
void WriteTurned(TBitmap& bitmap, const std::uint8_t* block, int oldWidth, int oldHeight) {
    std::uint8_t* const bits = bitmap.Bits();
    const std::ptrdiff_t stride = bitmap.Stride();
    const std::ptrdiff_t cellStride = static_cast<std::ptrdiff_t>(oldWidth) * 4;
    for (int c0 = 0; c0 < oldWidth; c0 += kTile) {
        const int c1 = std::min(c0 + kTile, oldWidth);
        for (int k0 = 0; k0 < oldHeight; k0 += kTile) {
            const int k1 = std::min(k0 + kTile, oldHeight);
            for (int c = c0; c < c1; ++c) {
                const int targetRow = Left ? oldWidth - 1 - c : c;
                std::uint8_t* row = bits + targetRow * stride;
                const std::uint8_t* cell =
                    block + k0 * cellStride + 4 * static_cast<std::ptrdiff_t>(c);
                for (int k = k0; k < k1; ++k) {
                    const int targetPixel = Left ? oldHeight - 1 - k : k;
                    std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(targetPixel);
                    p[0] = cell[0];
                    p[1] = cell[1];
                    p[2] = cell[2];
                    cell += cellStride;
                }
            }
        }
    }
}

template <bool Left>
void RotateBitmap(TBitmap& bitmap) {
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    if (width == 0 && height == 0) {
        return;
    }
    const auto block = ReadCells(bitmap);
    bitmap.SetWidth(height);
    bitmap.SetHeight(width);
    if (width > 0 && height > 0) {
        WriteTurned<Left>(bitmap, block.get(), width, height);
    }
    bitmap.Modified();
}

}  // namespace

void MirrorBitmap(TBitmap& bitmap) {
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    if (width == 0 || height == 0) {
        return;
    }
    const auto buffer = Allocate(static_cast<std::size_t>(width), 3);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        std::memcpy(buffer.get(), row, rowBytes);
        const std::uint8_t* source = buffer.get() + rowBytes - 3;
        for (int j = 0; j < width; ++j) {
            row[0] = source[0];
            row[1] = source[1];
            row[2] = source[2];
            row += 3;
            source -= 3;
        }
    }
    bitmap.Assign(bitmap);
}

void FlipBitmap(TBitmap& bitmap) {
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    if (width == 0 || height == 0) {
        return;
    }
    auto temporary = std::make_unique<TBitmap>();
    temporary->SetWidth(width);
    temporary->SetHeight(height);
    temporary->SetPixelFormat(bitmap.PixelFormat());
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    for (int r = 0; r < height; ++r) {
        std::memcpy(temporary->ScanLine(height - 1 - r), bitmap.ScanLine(r), rowBytes);
    }
    bitmap.Assign(std::move(*temporary));
}

void RotateBitmapLeft(TBitmap& bitmap) {
    RotateBitmap<true>(bitmap);
}

void RotateBitmapRight(TBitmap& bitmap) {
    RotateBitmap<false>(bitmap);
}
