#include "platform/pictures/JpegBands.h"

#include "platform/system/Checked.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint8_t kSof0 = 0xC0;  // baseline
constexpr std::uint8_t kSof1 = 0xC1;  // extended sequential, Huffman
constexpr std::uint8_t kDht = 0xC4;
constexpr std::uint8_t kDac = 0xCC;
constexpr std::uint8_t kRst0 = 0xD0;
constexpr std::uint8_t kRst7 = 0xD7;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kDri = 0xDD;

unsigned U16(const std::uint8_t* p) {
    return static_cast<unsigned>(p[0]) << 8 | p[1];
}

bool IsRestart(std::uint8_t marker) {
    return marker >= kRst0 && marker <= kRst7;
}

// Frames of other codings (progressive, lossless, hierarchical, arithmetic) and the markers that
// only they or a DNL use: none of them takes bands.
bool IsOtherCoding(std::uint8_t marker) {
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != kDht;
    return (frame && marker != kSof0 && marker != kSof1) || marker == kDac || marker == 0xDC ||
           marker == 0xDE || marker == 0xDF;
}

struct Frame {
    bool seen = false;
    int width = 0;
    int height = 0;
    int components = 0;
    int h[3] = {};
    int v[3] = {};
    std::size_t heightAt = 0;
};

// The frame header's payload of n bytes at offset at of the file; false when it does not suit.
bool ReadFrame(const std::uint8_t* payload, std::size_t n, std::size_t at, Frame& frame) {
    if (frame.seen || n < 6 || payload[0] != 8) {
        return false;
    }
    frame.seen = true;
    frame.height = static_cast<int>(U16(payload + 1));
    frame.width = static_cast<int>(U16(payload + 3));
    frame.components = payload[5];
    frame.heightAt = at + 1;
    if (frame.width == 0 || frame.height == 0 || (frame.components != 1 && frame.components != 3) ||
        n != 6 + 3 * static_cast<std::size_t>(frame.components)) {
        return false;
    }
    for (int c = 0; c < frame.components; ++c) {
        const std::uint8_t factors = payload[6 + 3 * c + 1];
        frame.h[c] = factors >> 4;
        frame.v[c] = factors & 0x0F;
        const bool oneOrTwo =
            (frame.h[c] == 1 || frame.h[c] == 2) && (frame.v[c] == 1 || frame.v[c] == 2);
        if (!oneOrTwo || (frame.components == 1 && (frame.h[c] != 1 || frame.v[c] != 1))) {
            return false;
        }
    }
    return true;
}

// A scan header of n bytes that covers every component of the frame, in one sequential scan.
bool ReadScan(const std::uint8_t* payload, std::size_t n, const Frame& frame) {
    if (!frame.seen || n < 1) {
        return false;
    }
    const std::size_t count = payload[0];
    if (static_cast<int>(count) != frame.components || n != 1 + 2 * count + 3) {
        return false;
    }
    const std::uint8_t* tail = payload + 1 + 2 * count;
    return tail[0] == 0 && tail[1] == 63 && tail[2] == 0;
}

// Walks the segments from SOI to the first scan's header: the frame, the restart interval and
// where the entropy data begins (0 when anything is unusual).
std::size_t ReadHeader(const std::uint8_t* data, std::size_t size, Frame& frame,
                       unsigned& interval) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        return 0;
    }
    std::size_t pos = 2;
    // Every turn moves past a marker and a segment of at least its two length bytes.
    while (pos < size) {
        if (data[pos] != 0xFF) {
            return 0;
        }
        while (pos < size && data[pos] == 0xFF) {
            ++pos;  // fill bytes before a marker
        }
        if (pos >= size || size - pos < 3) {
            return 0;
        }
        const std::uint8_t marker = data[pos++];
        if (marker == 0x00 || marker == 0x01 || (marker >= kRst0 && marker <= kEoi) ||
            IsOtherCoding(marker)) {
            return 0;
        }
        const std::size_t length = U16(data + pos);
        if (length < 2 || length > size - pos) {
            return 0;
        }
        const std::uint8_t* payload = data + pos + 2;
        const std::size_t n = length - 2;
        if (marker == kSof0 || marker == kSof1) {
            if (!ReadFrame(payload, n, pos + 2, frame)) {
                return 0;
            }
        } else if (marker == kDri) {
            if (n != 2) {
                return 0;
            }
            interval = U16(payload);
        } else if (marker == kSos) {
            return ReadScan(payload, n, frame) ? pos + length : 0;
        }
        pos += length;
    }
    return 0;
}

// Checks the entropy data from layout.headerEnd on: exactly the restarts expected, numbered in
// sequence, then EOI, and nothing else; notes where each unit starts and the data ends.
bool ReadEntropyData(const std::uint8_t* data, std::size_t size, std::uint64_t expected,
                     TBandLayout& layout) {
    std::uint64_t restarts = 0;
    std::size_t p = layout.headerEnd;
    while (p < size) {
        const void* hit = std::memchr(data + p, 0xFF, size - p);
        if (hit == nullptr) {
            return false;
        }
        const auto q = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        if (q + 1 >= size) {
            return false;
        }
        const std::uint8_t next = data[q + 1];
        if (next == 0x00) {
            p = q + 2;  // a stuffed data byte
        } else if (next == 0xFF) {
            p = q + 1;  // a fill byte before a marker
        } else if (IsRestart(next)) {
            if (restarts == expected || next - kRst0 != static_cast<int>(restarts % 8)) {
                return false;
            }
            ++restarts;
            if (restarts % static_cast<std::uint64_t>(layout.intervalsPerUnit) == 0) {
                layout.unitStarts.push_back(q + 2);
            }
            p = q + 2;
        } else if (next == kEoi) {
            layout.dataEnd = q;
            return restarts == expected;
        } else {
            return false;  // a DNL, tables or a scan inside the data
        }
    }
    return false;
}

}  // namespace

std::optional<TBandLayout> FindBandLayout(const std::uint8_t* data, std::size_t size) {
    Frame frame;
    unsigned interval = 0;
    TBandLayout layout;
    layout.headerEnd = ReadHeader(data, size, frame, interval);
    if (layout.headerEnd == 0 || interval == 0) {
        return std::nullopt;
    }
    int maxH = 1;
    int maxV = 1;
    for (int c = 0; c < frame.components; ++c) {
        maxH = std::max(maxH, frame.h[c]);
        maxV = std::max(maxV, frame.v[c]);
    }
    layout.width = frame.width;
    layout.height = frame.height;
    layout.sofHeightAt = frame.heightAt;
    layout.mcuHeight = 8 * maxV;
    for (int c = 0; c < frame.components; ++c) {
        const bool halfHeight = frame.v[c] * 2 == maxV;
        const bool widthOneOrHalf = frame.h[c] == maxH || frame.h[c] * 2 == maxH;
        layout.contextRows = layout.contextRows || (halfHeight && widthOneOrHalf);
    }
    // At most 8192 MCUs a side (16-bit sizes): the counts below fit easily.
    const int mcuWidth = 8 * maxH;
    const int mcusPerRow = (frame.width + mcuWidth - 1) / mcuWidth;
    layout.mcuRows = (frame.height + layout.mcuHeight - 1) / layout.mcuHeight;
    const auto perRow = static_cast<unsigned>(mcusPerRow);
    if (perRow % interval == 0) {
        layout.rowsPerUnit = 1;
        layout.intervalsPerUnit = static_cast<int>(perRow / interval);
    } else if (interval % perRow == 0) {
        layout.rowsPerUnit = static_cast<int>(interval / perRow);
        layout.intervalsPerUnit = 1;
    } else {
        return std::nullopt;
    }
    const int units = (layout.mcuRows + layout.rowsPerUnit - 1) / layout.rowsPerUnit;
    const std::uint64_t mcus = CheckedMul<std::uint64_t>(
        static_cast<std::uint64_t>(mcusPerRow), static_cast<std::uint64_t>(layout.mcuRows));
    const std::uint64_t intervals = (mcus + interval - 1) / interval;
    layout.unitStarts.reserve(static_cast<std::size_t>(units));
    layout.unitStarts.push_back(layout.headerEnd);
    if (!ReadEntropyData(data, size, intervals - 1, layout) ||
        layout.unitStarts.size() != static_cast<std::size_t>(units)) {
        return std::nullopt;
    }
    return layout;
}

std::vector<TBand> SplitIntoBands(const TBandLayout& layout, int bands, int rowsPerBand) {
    const int units = static_cast<int>(layout.unitStarts.size());
    const int k = layout.rowsPerUnit;
    std::vector<int> bounds;  // the first unit of each band, and units at the end
    if (rowsPerBand > 0) {
        const int unitsPerBand = std::max(1, (rowsPerBand + k - 1) / k);
        for (int u = 0; u < units; u += unitsPerBand) {
            bounds.push_back(u);
        }
    } else {
        const int count = std::clamp(bands, 1, std::max(1, units));
        for (int b = 0; b < count; ++b) {
            bounds.push_back(static_cast<int>(static_cast<long long>(b) * units / count));
        }
    }
    bounds.push_back(units);
    const int context = layout.contextRows ? 1 : 0;
    std::vector<TBand> split;
    split.reserve(bounds.size() - 1);
    for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
        TBand band;
        band.firstRow = bounds[b] * k;
        band.endRow = std::min(bounds[b + 1] * k, layout.mcuRows);
        const int streamFirstUnit = band.firstRow == 0 ? 0 : (band.firstRow - context) / k;
        band.streamFirstRow = streamFirstUnit * k;
        const int streamEndRow = std::min(band.endRow + context, layout.mcuRows);
        const int lastUnit = (streamEndRow - 1) / k;
        band.dataBegin = layout.unitStarts[static_cast<std::size_t>(streamFirstUnit)];
        band.dataEnd = lastUnit + 1 < units
                           ? layout.unitStarts[static_cast<std::size_t>(lastUnit) + 1] - 2
                           : layout.dataEnd;
        band.streamHeight = streamEndRow == layout.mcuRows
                                ? layout.height - band.streamFirstRow * layout.mcuHeight
                                : (streamEndRow - band.streamFirstRow) * layout.mcuHeight;
        split.push_back(band);
    }
    return split;
}

std::size_t BandStreamBytes(const TBandLayout& layout, const TBand& band) {
    // Both parts lie inside the file, whose size is bounded far below the type's range.
    return CheckedAdd<std::size_t>(layout.headerEnd, band.dataEnd - band.dataBegin + 2);
}

void WriteBandStream(const std::uint8_t* data, const TBandLayout& layout, const TBand& band,
                     std::uint8_t* out) {
    std::memcpy(out, data, layout.headerEnd);
    out[layout.sofHeightAt] = static_cast<std::uint8_t>(band.streamHeight >> 8);
    out[layout.sofHeightAt + 1] = static_cast<std::uint8_t>(band.streamHeight & 0xFF);
    std::uint8_t* entropy = out + layout.headerEnd;
    const std::size_t bytes = band.dataEnd - band.dataBegin;
    std::memcpy(entropy, data + band.dataBegin, bytes);
    // The data was checked when the layout was read: its only markers are restarts in sequence.
    unsigned restarts = 0;
    for (std::size_t p = 0; p + 1 < bytes;) {
        auto* hit = static_cast<std::uint8_t*>(std::memchr(entropy + p, 0xFF, bytes - p));
        if (hit == nullptr || hit + 1 >= entropy + bytes) {
            break;
        }
        const auto q = static_cast<std::size_t>(hit - entropy);
        if (hit[1] == 0xFF) {
            p = q + 1;
            continue;
        }
        if (IsRestart(hit[1])) {
            hit[1] = static_cast<std::uint8_t>(kRst0 + (restarts++ & 7u));
        }
        p = q + 2;
    }
    entropy[bytes] = 0xFF;
    entropy[bytes + 1] = kEoi;
}
