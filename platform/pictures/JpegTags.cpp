#include "platform/pictures/JpegTags.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Calls visit(marker, payload, length) for each segment with a length between the start of the
// file and its first scan, until visit returns false. Stops quietly where the bytes stop looking
// like segments; libjpeg reports such files itself when it reads them.
template <class Visit>
void ForEachSegment(const std::uint8_t* data, std::size_t size, Visit&& visit) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        return;
    }
    std::size_t pos = 2;
    while (pos < size) {
        if (data[pos] != 0xFF) {
            return;
        }
        while (pos < size && data[pos] == 0xFF) {
            ++pos;  // fill bytes before a marker
        }
        if (pos >= size) {
            return;
        }
        const std::uint8_t marker = data[pos++];
        if (marker == 0xDA || marker == 0xD9 || marker == 0x00) {
            return;  // the first scan, the end, or no marker at all
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            continue;  // markers without a length
        }
        if (size - pos < 2) {
            return;
        }
        const std::size_t length = std::size_t{data[pos]} << 8 | data[pos + 1];
        if (length < 2 || length > size - pos) {
            return;
        }
        if (!visit(marker, data + pos + 2, length - 2)) {
            return;
        }
        pos += length;
    }
}

constexpr std::uint8_t kApp1 = 0xE1;
constexpr std::uint8_t kApp2 = 0xE2;

bool StartsWith(const std::uint8_t* payload, std::size_t length, const char* tag,
                std::size_t tagLength) {
    return length >= tagLength && std::memcmp(payload, tag, tagLength) == 0;
}

// The TIFF structure inside an EXIF segment, in either byte order.
class TiffReader {
  public:
    TiffReader(const std::uint8_t* data, std::size_t size, bool bigEndian)
        : data_(data), size_(size), bigEndian_(bigEndian) {}

    std::size_t Size() const { return size_; }
    // The caller has checked that offset + 2 (or 4) lies inside.
    unsigned U16(std::size_t offset) const {
        const unsigned a = data_[offset];
        const unsigned b = data_[offset + 1];
        return bigEndian_ ? (a << 8 | b) : (b << 8 | a);
    }
    std::uint32_t U32(std::size_t offset) const {
        const std::uint32_t high = U16(offset + (bigEndian_ ? 0 : 2));
        const std::uint32_t low = U16(offset + (bigEndian_ ? 2 : 0));
        return high << 16 | low;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    bool bigEndian_;
};

constexpr unsigned kOrientationTag = 0x0112;
constexpr unsigned kTypeShort = 3;
constexpr std::size_t kEntryBytes = 12;
// Real files chain two IFDs (the picture and its thumbnail); a longer chain is taken as broken.
constexpr std::size_t kMostIfds = 16;

// The bytes an IFD at offset takes (its count, entries and link), or 0 when it does not fit.
std::size_t IfdBytes(const TiffReader& tiff, std::size_t offset) {
    if (offset < 8 || offset > tiff.Size() || tiff.Size() - offset < 2) {
        return 0;
    }
    const std::size_t bytes = 2 + kEntryBytes * tiff.U16(offset) + 4;
    return bytes <= tiff.Size() - offset ? bytes : 0;
}

// The orientation value of an EXIF payload (after "Exif\0\0"), or 0.
int OrientationInTiff(const std::uint8_t* data, std::size_t size) {
    if (size < 8) {
        return 0;
    }
    bool bigEndian = false;
    if (data[0] == 'M' && data[1] == 'M') {
        bigEndian = true;
    } else if (!(data[0] == 'I' && data[1] == 'I')) {
        return 0;
    }
    const TiffReader tiff(data, size, bigEndian);
    if (tiff.U16(2) != 42) {
        return 0;
    }
    // The whole chain must hold together, each IFD inside the segment and none seen twice.
    std::array<std::size_t, kMostIfds> seen{};
    std::size_t chained = 0;
    for (std::size_t offset = tiff.U32(4); offset != 0;) {
        const std::size_t bytes = IfdBytes(tiff, offset);
        if (bytes == 0 || chained == kMostIfds ||
            std::find(seen.begin(), seen.begin() + chained, offset) != seen.begin() + chained) {
            return 0;
        }
        seen[chained++] = offset;
        offset = tiff.U32(offset + bytes - 4);
    }
    if (chained == 0) {
        return 0;
    }
    const std::size_t ifd0 = seen[0];
    const unsigned entries = tiff.U16(ifd0);
    for (unsigned i = 0; i < entries; ++i) {
        const std::size_t entry = ifd0 + 2 + kEntryBytes * i;
        if (tiff.U16(entry) != kOrientationTag) {
            continue;
        }
        if (tiff.U16(entry + 2) != kTypeShort || tiff.U32(entry + 4) != 1) {
            return 0;
        }
        const unsigned value = tiff.U16(entry + 8);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
    }
    return 0;
}

}  // namespace

TOrientation OrientationOf(int exifValue) {
    switch (exifValue) {
        case 2:
            return {false, true, false};
        case 3:
            return {false, true, true};
        case 4:
            return {false, false, true};
        case 5:
            return {true, false, false};
        case 6:
            return {true, false, true};
        case 7:
            return {true, true, true};
        case 8:
            return {true, true, false};
        default:
            return {};
    }
}

int ExifOrientation(const std::uint8_t* data, std::size_t size) {
    static constexpr char kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    int value = 0;
    int segments = 0;
    ForEachSegment(data, size,
                   [&](std::uint8_t marker, const std::uint8_t* payload, std::size_t length) {
                       if (marker == kApp1 && StartsWith(payload, length, kExif, sizeof kExif)) {
                           ++segments;
                           value = OrientationInTiff(payload + sizeof kExif, length - sizeof kExif);
                       }
                       return segments < 2;
                   });
    return segments == 1 ? value : 0;
}

std::vector<std::uint8_t> EmbeddedIccProfile(const std::uint8_t* data, std::size_t size) {
    static constexpr char kIcc[] = "ICC_PROFILE";  // with its closing zero
    constexpr std::size_t kHeader = sizeof kIcc + 2;
    struct Chunk {
        const std::uint8_t* bytes = nullptr;
        std::size_t length = 0;
    };
    std::array<Chunk, 256> chunks{};
    unsigned count = 0;
    bool broken = false;
    ForEachSegment(data, size,
                   [&](std::uint8_t marker, const std::uint8_t* payload, std::size_t length) {
                       if (marker != kApp2 || !StartsWith(payload, length, kIcc, sizeof kIcc) ||
                           length < kHeader) {
                           return true;
                       }
                       const unsigned sequence = payload[sizeof kIcc];
                       const unsigned total = payload[sizeof kIcc + 1];
                       if (count == 0) {
                           count = total;
                       }
                       if (total == 0 || total != count || sequence == 0 || sequence > total ||
                           chunks[sequence].bytes != nullptr) {
                           broken = true;
                           return false;
                       }
                       chunks[sequence] = {payload + kHeader, length - kHeader};
                       return true;
                   });
    std::vector<std::uint8_t> profile;
    if (broken || count == 0) {
        return profile;
    }
    std::size_t total = 0;
    for (unsigned i = 1; i <= count; ++i) {
        if (chunks[i].bytes == nullptr) {
            return profile;
        }
        total += chunks[i].length;
    }
    profile.reserve(total);
    for (unsigned i = 1; i <= count; ++i) {
        profile.insert(profile.end(), chunks[i].bytes, chunks[i].bytes + chunks[i].length);
    }
    return profile;
}
