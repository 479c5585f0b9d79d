// What a JPEG file says about showing it, read from the segments before its first scan: the EXIF
// orientation tag and the embedded ICC colour profile. A bounded reader of the file's bytes in
// memory: every length and offset is checked against what is there, and a broken or doubtful tag
// counts as no tag; nothing here raises for the file's content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How the stored pixels are turned to show the picture upright: the upright pixel (ux, uy) is
// the stored pixel (sx, sy) with (p, q) = transposed ? (uy, ux) : (ux, uy), sx = mirrored ?
// W - 1 - p : p and sy = flipped ? H - 1 - q : q, for the stored size W x H.
struct TOrientation {
    bool transposed = false;
    bool mirrored = false;
    bool flipped = false;
    bool operator==(const TOrientation&) const = default;
};

// The orientation of an EXIF Orientation value: 1 to 8 as the EXIF standard numbers them (2
// mirror, 3 half turn, 4 flip, 5 transpose, 6 quarter turn right, 7 transverse, 8 quarter turn
// left); any other value is shown as stored.
TOrientation OrientationOf(int exifValue);

// The Orientation value (tag 0x0112 of IFD0) of the one APP1 "Exif" segment of the file at data:
// 1 to 8, or 0 when there is none, when there are two such segments, or when the segment is
// broken (cut short, offsets past its end, a loop in its chain of IFDs, a tag of another type or
// count).
int ExifOrientation(const std::uint8_t* data, std::size_t size);

// The ICC profile of the file's APP2 "ICC_PROFILE" chunks joined in their sequence order; empty
// when there is none, or when a chunk is missing, doubled or disagrees on the count. Raises only
// when the memory for the profile cannot be had.
std::vector<std::uint8_t> EmbeddedIccProfile(const std::uint8_t* data, std::size_t size);
