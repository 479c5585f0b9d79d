// Test fixtures made with libjpeg's compressor, and a plain reference decoder: a full decode
// into one buffer, sampled with the display's nearest-neighbour mapping.
#pragma once

#include "support/TestSupport.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <vector>

enum class FixtureColour { YCbCr, Grey, Cmyk, CmykAdobe, Ycck, Rgb };

struct JpegRecipe {
    int width = 64;
    int height = 48;
    FixtureColour colour = FixtureColour::YCbCr;
    // Sampling factors of the first component and of the others (colour pictures).
    int lumaH = 2, lumaV = 2, chromaH = 1, chromaV = 1;
    bool progressive = false;
    bool arithmetic = false;
    int restartRows = 0;
    // Restart markers every this many MCUs (0: as restartRows says).
    int restartInterval = 0;
    int quality = 90;
    std::uint32_t seed = 1;
    // When set, every pixel has this colour (R, G, B; or C, M, Y, K for the CMYK kinds, given
    // as the values stored in the file).
    bool flat = false;
    std::uint8_t flatValue[4] = {0, 0, 0, 0};
    // When set, squares of one pixel, black and white.
    bool checkerboard = false;
    // When set, the colour of each pixel (R, G, B; or the stored values of the CMYK kinds) given
    // its x, y and the place for its components; before the settings above.
    std::function<void(int x, int y, std::uint8_t* out)> pixel;
    // Segments written after the JFIF segment, in order: the marker (0xE1 for APP1) and payload.
    struct Segment {
        int marker;
        QByteArray payload;
    };
    std::vector<Segment> segments;
    // An ICC profile, written as APP2 "ICC_PROFILE" chunks the way libjpeg-turbo writes them.
    QByteArray iccProfile;
};

// The payload of an APP1 EXIF segment as a camera writes it: a TIFF header, IFD0 with the
// camera's make and the Orientation tag, and IFD1 (the thumbnail's) linked after it. The fields
// other than the value make it broken in the ways the reader must survive.
struct ExifRecipe {
    int orientation = 1;
    bool bigEndian = false;
    int type = 3;  // SHORT
    int count = 1;
    std::uint32_t ifd0Offset = 8;
    std::int64_t ifd0Next = -1;  // the link after IFD0; -1 to IFD1
    std::uint32_t ifd1Next = 0;  // the link after IFD1
    int cutTo = -1;              // the payload cut to this many bytes; -1 whole
};
QByteArray ExifPayload(const ExifRecipe& recipe);
// A recipe's picture with an EXIF segment carrying this Orientation value.
JpegRecipe WithOrientation(JpegRecipe recipe, int orientation);

// A small photo-like baseline 4:2:0 picture.
QByteArray SmallJpeg(int width, int height, std::uint32_t seed = 1);

// Adds what a user's picture folder holds besides its pictures, none of which belongs in a
// "*.jpg" list: a text file, a hidden picture, a subfolder holding a picture, a picture named
// ".jpeg", a folder named like a picture, and a text file whose name is not UTF-8. The pictures
// are real, so one listed by mistake would even show. Returns false when a file cannot be made.
bool AddFolderClutter(const QByteArray& folder);

// Compresses photo-like content (gradients, noise, hard edges, fine texture) as recipe says.
QByteArray MakeJpeg(const JpegRecipe& recipe);

struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;  // width * 3 bytes a row, no padding
};

// Where a full decode writes: given the picture's size and bytes per pixel, the buffer for its
// rows (width x components bytes each, no padding), or nullptr to stop after the header.
using DecodeDestination = std::function<std::uint8_t*(int width, int height, int components)>;

// Plain full decode with libjpeg's defaults: blue, green, red, or one grey byte a pixel for
// greyscale pictures when keepGrey is set. False on a decoder error.
bool FullDecode(const QByteArray& jpeg, bool keepGrey, const DecodeDestination& destination);

// Plain full decode to blue, green, red with libjpeg's defaults; false on a decoder error.
bool ReferenceDecode(const QByteArray& jpeg, DecodedPicture& out);

// The upright picture of a stored one whose EXIF Orientation is value (1 to 8: as stored,
// mirrored, turned half, flipped, transposed, turned a quarter right, transverse, turned a quarter
// left), made by whole turns, mirrors and flips of the full picture.
DecodedPicture Oriented(const DecodedPicture& stored, int value);

// The decoder's own output of a full decode: blue, green, red; one grey byte; or four CMYK bytes
// as stored (no conversion), with libjpeg's defaults. False on a decoder error.
struct RawPicture {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<std::uint8_t> samples;
};
bool RawDecode(const QByteArray& jpeg, RawPicture& out);
// The raw picture sampled to dw x dh with the display's mapping.
RawPicture SampleNearest(const RawPicture& full, int dw, int dh);

// The full picture sampled to dw x dh: column dx takes floor((2 dx + 1) W / (2 dw)), rows alike.
std::vector<std::uint8_t> SampleNearest(const DecodedPicture& full, int dw, int dh);

// A minimal progressive SOF2 header of the given size, with no picture data after it.
QByteArray ProgressiveHeaderOnly(int width, int height);
