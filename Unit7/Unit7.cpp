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
        // Each pixel is read as a 32-bit word; the bitmap's spare bytes make the last one safe.
        const std::uint8_t* row = bitmap.ScanLine(height - 1 - k);
        int c = 0;
        for (; c + 1 < width; c += 2) {
            // Two pixels from one 64-bit word into two cells.
            std::uint64_t pair;
            std::memcpy(&pair, row + 3 * static_cast<std::ptrdiff_t>(c), 8);
            pair = (pair & 0xFFFFFFu) | ((pair << 8) & 0x00FFFFFF00000000u);
            std::memcpy(out + 4 * static_cast<std::ptrdiff_t>(c), &pair, 8);
        }
        if (c < width) {
            std::uint32_t cell;
            std::memcpy(&cell, row + 3 * static_cast<std::ptrdiff_t>(c), 4);
            cell &= 0x00FFFFFFu;
            std::memcpy(out + 4 * static_cast<std::ptrdiff_t>(c), &cell, 4);
        }
        out += 4 * static_cast<std::ptrdiff_t>(width);
    }
    return block;
}

// Square tiles keep both the block's rows and the target's rows in cache while turning.
constexpr int kTile = 64;

// Fills the turned bitmap from the block. Target row r, pixel t takes cell (k, c) with
// Left: c = W - 1 - r, k = H - 1 - t; Right: c = r, k = t. Pixels are stored as 32-bit words in
// increasing order along each row, the bytes a word writes past its pixels overwritten by the
// following pixels; the last pixel of a row is stored as three bytes.
template <bool Left>
void WriteTurned(TBitmap& bitmap, const std::uint8_t* block, int oldWidth, int oldHeight) {
    std::uint8_t* const bits = bitmap.Bits();
    const std::ptrdiff_t stride = bitmap.Stride();
    const std::ptrdiff_t cellStride = static_cast<std::ptrdiff_t>(oldWidth) * 4;
    const int rows = oldWidth;  // of the turned bitmap
    const int columns = oldHeight;
    const std::ptrdiff_t step = Left ? -cellStride : cellStride;
    for (int r0 = 0; r0 < rows; r0 += kTile) {
        const int r1 = std::min(r0 + kTile, rows);
        for (int t0 = 0; t0 < columns; t0 += kTile) {
            const int t1 = std::min(t0 + kTile, columns);
            const int wordEnd = std::min(t1, columns - 1);
            for (int r = r0; r < r1; ++r) {
                const int c = Left ? oldWidth - 1 - r : r;
                const int k = Left ? oldHeight - 1 - t0 : t0;
                const std::uint8_t* cell =
                    block + k * cellStride + 4 * static_cast<std::ptrdiff_t>(c);
                std::uint8_t* p = bits + r * stride + 3 * static_cast<std::ptrdiff_t>(t0);
                int t = t0;
                // Two pixels at a time as one 64-bit word while a later pixel of the row takes
                // the word's last two bytes.
                for (; t + 2 < columns && t + 1 < t1; t += 2) {
                    std::uint32_t first, second;
                    std::memcpy(&first, cell, 4);
                    std::memcpy(&second, cell + step, 4);
                    const std::uint64_t pair = first | (static_cast<std::uint64_t>(second) << 24);
                    std::memcpy(p, &pair, 8);
                    p += 6;
                    cell += 2 * step;
                }
                for (; t < wordEnd; ++t) {
                    std::memcpy(p, cell, 4);
                    p += 3;
                    cell += step;
                }
                if (t < t1) {
                    std::memcpy(p, cell, 3);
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
    // The row buffer has one spare byte so that every pixel can be read as a 32-bit word.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    const auto buffer = Allocate(rowBytes + 1, 1);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        std::memcpy(buffer.get(), row, rowBytes);
        const std::uint8_t* source = buffer.get() + rowBytes - 3;
        // Words in increasing order: each word's fourth byte is overwritten by the next pixel.
        for (int j = 0; j < width - 1; ++j) {
            std::memcpy(row, source, 4);
            row += 3;
            source -= 3;
        }
        std::memcpy(row, source, 3);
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
