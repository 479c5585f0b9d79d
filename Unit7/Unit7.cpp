#include "Unit7/Unit7.h"

#include "platform/base/Graphics.h"
#include "platform/system/Errors.h"
#include "platform/system/RunTime.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMOSKOP_X86 1
#endif

namespace {

// Working memory of count x size bytes; raises EOutOfMemory when the size overflowed or cannot be
// had.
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

#ifdef LUMOSKOP_X86
bool HasSsse3() {
    static const bool has = TransformsUseSsse3();
    return has;
}

// Four pixels at a time into four cells: one 16-byte load (the bitmap's spare bytes cover the
// last one), one byte shuffle, one store. Returns the pixels done.
__attribute__((target("ssse3"))) int ExpandCellsSsse3(const std::uint8_t* row, std::uint8_t* out,
                                                      int width) {
    const __m128i expand = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int c = 0;
    for (; c + 4 <= width; c += 4) {
        const __m128i pixels = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(row + 3 * static_cast<std::ptrdiff_t>(c)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * static_cast<std::ptrdiff_t>(c)),
                         _mm_shuffle_epi8(pixels, expand));
    }
    return c;
}
#endif

int ExpandCells(const std::uint8_t* row, std::uint8_t* out, int width) {
#ifdef LUMOSKOP_X86
    if (HasSsse3()) {
        return ExpandCellsSsse3(row, out, width);
    }
#endif
    (void)row;
    (void)out;
    (void)width;
    return 0;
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
        int c = ExpandCells(row, out, width);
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

#ifdef LUMOSKOP_X86
// Stores cell (k, c) exactly (three bytes) at its place in the turned bitmap.
template <bool Left>
inline void PutCell(std::uint8_t* bits, std::ptrdiff_t stride, const std::uint8_t* block,
                    std::ptrdiff_t cellStride, int oldWidth, int oldHeight, int k, int c) {
    const int r = Left ? oldWidth - 1 - c : c;
    const int t = Left ? oldHeight - 1 - k : k;
    std::memcpy(bits + r * stride + 3 * static_cast<std::ptrdiff_t>(t),
                block + k * cellStride + 4 * static_cast<std::ptrdiff_t>(c), 3);
}

// The same mapping as WriteTurned, four by four cells at a time: four block rows are loaded,
// transposed in registers, and each resulting column is packed to four pixels and stored as
// exactly twelve bytes. The strips left over at the right and bottom go cell by cell.
template <bool Left>
__attribute__((target("ssse3"))) void WriteTurnedSsse3(TBitmap& bitmap, const std::uint8_t* block,
                                                       int oldWidth, int oldHeight) {
    std::uint8_t* const bits = bitmap.Bits();
    const std::ptrdiff_t stride = bitmap.Stride();
    const std::ptrdiff_t cellStride = static_cast<std::ptrdiff_t>(oldWidth) * 4;
    const int w4 = oldWidth & ~3;
    const int h4 = oldHeight & ~3;
    // Left turns put the four block rows into the target row in reverse order.
    const __m128i pack =
        Left ? _mm_setr_epi8(12, 13, 14, 8, 9, 10, 4, 5, 6, 0, 1, 2, -1, -1, -1, -1)
             : _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    for (int c0 = 0; c0 < w4; c0 += kTile) {
        const int c1 = std::min(c0 + kTile, w4);
        for (int k0 = 0; k0 < h4; k0 += kTile) {
            const int k1 = std::min(k0 + kTile, h4);
            for (int c = c0; c < c1; c += 4) {
                for (int k = k0; k < k1; k += 4) {
                    const std::uint8_t* p =
                        block + k * cellStride + 4 * static_cast<std::ptrdiff_t>(c);
                    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                    const __m128i r1 =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + cellStride));
                    const __m128i r2 =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * cellStride));
                    const __m128i r3 =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * cellStride));
                    const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
                    const __m128i t1 = _mm_unpacklo_epi32(r2, r3);
                    const __m128i t2 = _mm_unpackhi_epi32(r0, r1);
                    const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
                    const __m128i columns[4] = {
                        _mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                        _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
                    const int t = Left ? oldHeight - 4 - k : k;
                    for (int j = 0; j < 4; ++j) {
                        const int r = Left ? oldWidth - 1 - (c + j) : c + j;
                        std::uint8_t* target =
                            bits + r * stride + 3 * static_cast<std::ptrdiff_t>(t);
                        const __m128i packed = _mm_shuffle_epi8(columns[j], pack);
                        _mm_storel_epi64(reinterpret_cast<__m128i*>(target), packed);
                        const std::uint32_t last = static_cast<std::uint32_t>(
                            _mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
                        std::memcpy(target + 8, &last, 4);
                    }
                }
            }
        }
    }
    for (int c = w4; c < oldWidth; ++c) {
        for (int k = 0; k < oldHeight; ++k) {
            PutCell<Left>(bits, stride, block, cellStride, oldWidth, oldHeight, k, c);
        }
    }
    for (int c = 0; c < w4; ++c) {
        for (int k = h4; k < oldHeight; ++k) {
            PutCell<Left>(bits, stride, block, cellStride, oldWidth, oldHeight, k, c);
        }
    }
}
#endif

template <bool Left>
void RotateBitmap(TBitmap& bitmap) {
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    if (width == 0 && height == 0) {
        return;
    }
    const auto block = ReadCells(bitmap);
    bitmap.SetSize(height, width);  // one step: no intermediate size is ever held or shown
    if (width > 0 && height > 0) {
#ifdef LUMOSKOP_X86
        if (HasSsse3()) {
            WriteTurnedSsse3<Left>(bitmap, block.get(), width, height);
        } else {
            WriteTurned<Left>(bitmap, block.get(), width, height);
        }
#else
        WriteTurned<Left>(bitmap, block.get(), width, height);
#endif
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
    bitmap.Modified();
}

void FlipBitmap(TBitmap& bitmap) {
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    if (width == 0 || height == 0) {
        return;
    }
    // Every row of the temporary bitmap is written below, so its storage is not cleared first.
    auto temporary = std::make_unique<TBitmap>(TBitmap::Overwritten{});
    temporary->SetSize(width, height);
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

bool TransformsUseSsse3() {
    return UseSsse3();
}
