/*
 * Makes JPEG test pictures and decodes them again for comparison. MakeJpeg encodes a computed
 * picture as a recipe asks, with the same pixels for the same seed, while ExifPayload and
 * ProgressiveHeaderOnly write their bytes by hand so that they can also hold values an encoder
 * would refuse. The decoding functions share DecodeAs, which reads the header, asks a callback for
 * memory of that size and fills it row by row. Oriented and SampleNearest then derive expected
 * pictures from such a decode by plain pixel copying.
 */
#include "support/JpegFixtures.h"

#include <QDir>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <jpeglib.h>

namespace {

// A xorshift step. A state of 0 would stay 0 for good, so the caller has to start from another
// value.
std::uint32_t Next(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Takes exactly one random number per pixel, so a picture depends on its pixels being asked for in
// the same order. Writes the first n of four channels, n from 1 to 4; the fourth is a ramp without
// noise.
void PhotoPixel(int x, int y, int w, int h, std::uint32_t& rng, std::uint8_t* out, int n) {
    // Gradient background, a hard-edged block, a fine checker texture and noise.
    const int noise = static_cast<int>(Next(rng) % 41) - 20;
    // Red runs from 0 at the left edge to 255 at the right, green likewise downwards. The max
    // avoids a division by zero for a picture one pixel wide or high.
    int r = 255 * x / std::max(1, w - 1);
    int g = 255 * y / std::max(1, h - 1);
    int b = 128 + ((x / 3 + y / 3) % 2 ? 40 : -40);
    if (x > w / 3 && x < 2 * w / 3 && y > h / 4 && y < h / 2) {
        r = 240;
        g = 30;
        b = 20;
    }
    // Green gets the noise with the opposite sign, so that it disturbs the colour as well as the
    // brightness.
    const int values[4] = {r + noise, g - noise, b + noise / 2, (x * 7 + y * 3) % 256};
    for (int i = 0; i < n; ++i) {
        // Without the clamp, 255 + 20 = 275 would wrap to 19 and put dark specks into the bright
        // parts.
        out[i] = static_cast<std::uint8_t>(std::clamp(values[i], 0, 255));
    }
}

// libjpeg knows only the address of pub, and JumpOut casts it back to the whole struct, so pub
// must stay the first member.
struct ErrorJump {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg does not expect error_exit to return, and its default ends the process. This goes back
// to the setjmp in DecodeAs instead.
[[noreturn]] void JumpOut(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

// Drops warnings and trace output. Damage that libjpeg only warns about is therefore no failure:
// DecodeAs still returns true for it.
void Silent(j_common_ptr, int) {}

}  // namespace

QByteArray MakeJpeg(const JpegRecipe& recipe) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The standard handler ends the process on an error, so a recipe must be one that libjpeg
    // accepts.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(recipe.width);
    info.image_height = static_cast<JDIMENSION>(recipe.height);
    int components = 3;
    switch (recipe.colour) {
        case FixtureColour::Grey:
            components = 1;
            info.in_color_space = JCS_GRAYSCALE;
            break;
        case FixtureColour::Cmyk:
        case FixtureColour::CmykAdobe:
        case FixtureColour::Ycck:
            components = 4;
            info.in_color_space = JCS_CMYK;
            break;
        case FixtureColour::YCbCr:
        case FixtureColour::Rgb:
            info.in_color_space = JCS_RGB;
            break;
    }
    info.input_components = components;
    // Chooses the stored colour space from in_color_space (RGB becomes YCbCr, CMYK stays CMYK) and
    // resets the other parameters, so it comes after the input format and before every setting
    // below.
    jpeg_set_defaults(&info);
    // Setting a colour space also resets the sampling factors, so this has to precede them.
    if (recipe.colour == FixtureColour::Ycck) {
        jpeg_set_colorspace(&info, JCS_YCCK);
    } else if (recipe.colour == FixtureColour::Rgb) {
        jpeg_set_colorspace(&info, JCS_RGB);
    }
    // The defaults write an Adobe marker for CMYK. Its absence is all that sets Cmyk apart from
    // CmykAdobe.
    if (recipe.colour == FixtureColour::Cmyk) {
        info.write_Adobe_marker = FALSE;
    }
    jpeg_set_quality(&info, recipe.quality, TRUE);
    // A grey picture keeps the default factors; the recipe's are for three or four components.
    if (components >= 3) {
        info.comp_info[0].h_samp_factor = recipe.lumaH;
        info.comp_info[0].v_samp_factor = recipe.lumaV;
        for (int c = 1; c < components; ++c) {
            info.comp_info[c].h_samp_factor = recipe.chromaH;
            info.comp_info[c].v_samp_factor = recipe.chromaV;
        }
        // The loop gave the fourth component the chroma factors. In plain CMYK it is black and
        // follows the first component; in Ycck it keeps the chroma factors.
        if (components == 4 && recipe.colour != FixtureColour::Ycck) {
            info.comp_info[3].h_samp_factor = recipe.lumaH;
            info.comp_info[3].v_samp_factor = recipe.lumaV;
        }
    }
    info.arith_code = recipe.arithmetic ? TRUE : FALSE;
    // A restartRows above 0 wins over restartInterval, since libjpeg computes the interval from
    // the rows when compression starts.
    info.restart_in_rows = recipe.restartRows;
    if (recipe.restartInterval > 0) {
        info.restart_interval = static_cast<unsigned>(recipe.restartInterval);
    }
    // The scan script depends on the colour space and the number of components, so both must be
    // settled by now.
    if (recipe.progressive) {
        jpeg_simple_progression(&info);
    }
    // Markers may only be written between this call and the first scanline, which holds for the
    // segments and the ICC profile below. The segments come first, in the recipe's order.
    jpeg_start_compress(&info, TRUE);
    for (const JpegRecipe::Segment& segment : recipe.segments) {
        jpeg_write_marker(&info, segment.marker,
                          reinterpret_cast<const JOCTET*>(segment.payload.constData()),
                          static_cast<unsigned>(segment.payload.size()));
    }
    if (!recipe.iccProfile.isEmpty()) {
        jpeg_write_icc_profile(&info,
                               reinterpret_cast<const JOCTET*>(recipe.iccProfile.constData()),
                               static_cast<unsigned>(recipe.iccProfile.size()));
    }
    std::vector<JSAMPLE> row(static_cast<std::size_t>(recipe.width * components));
    // Seed 0 starts the generator at 1, as Next would never leave 0.
    std::uint32_t rng = recipe.seed * 2654435761u + 1u;
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < recipe.width; ++x) {
            std::uint8_t* p = row.data() + static_cast<std::ptrdiff_t>(x) * components;
            // The first that is set wins: the recipe's own pixel function, the checkerboard, the
            // flat colour, then the photo-like picture. A pixel function must fill all the
            // components.
            if (recipe.pixel) {
                recipe.pixel(x, y, p);
            } else if (recipe.checkerboard) {
                std::fill(p, p + components, static_cast<std::uint8_t>((x + y) % 2 ? 255 : 0));
            } else if (recipe.flat) {
                for (int c = 0; c < components; ++c) {
                    p[c] = recipe.flatValue[c];
                }
            } else if (components == 1) {
                // Grey is weighted 1:2:1 from the RGB pixel: the block's 240, 30, 20 without noise
                // gives (240 + 60 + 20) / 4 = 80.
                std::uint8_t rgb[3];
                PhotoPixel(x, y, recipe.width, recipe.height, rng, rgb, 3);
                p[0] = static_cast<std::uint8_t>((rgb[0] + 2 * rgb[1] + rgb[2]) / 4);
            } else {
                PhotoPixel(x, y, recipe.width, recipe.height, rng, p, components);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The memory destination sets buffer and size for good only when compression finishes. The
    // buffer comes from malloc, so it is copied and then released with free.
    QByteArray bytes(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    std::free(buffer);
    return bytes;
}

QByteArray SmallJpeg(int width, int height, std::uint32_t seed) {
    JpegRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.seed = seed;
    return MakeJpeg(recipe);
}

// Writes a TIFF block of two directories in either byte order. The recipe's values go in
// unchecked, so offsets, types and counts may be wrong on purpose. Offsets count from the TIFF
// header, not from the "Exif" in front of it.
QByteArray ExifPayload(const ExifRecipe& recipe) {
    QByteArray tiff;
    auto u16 = [&](unsigned v) {
        const char hi = static_cast<char>(v >> 8 & 0xFF);
        const char lo = static_cast<char>(v & 0xFF);
        tiff.append(recipe.bigEndian ? hi : lo).append(recipe.bigEndian ? lo : hi);
    };
    // The order of the halves must follow the byte order too: 42 is 00 00 00 2A big-endian and 2A
    // 00 00 00 little-endian.
    auto u32 = [&](std::uint32_t v) {
        if (recipe.bigEndian) {
            u16(v >> 16);
            u16(v & 0xFFFF);
        } else {
            u16(v & 0xFFFF);
            u16(v >> 16);
        }
    };
    tiff.append(recipe.bigEndian ? "MM" : "II");
    u16(42);
    // Changes only the pointer: IFD0 itself always lies at 8, so another value leads a reader
    // elsewhere.
    u32(recipe.ifd0Offset);
    // IFD0 at 8: Make ("Cam", inline) and Orientation.
    constexpr std::uint32_t kIfd1 = 8 + 2 + 2 * 12 + 4;
    u16(2);
    u16(0x010F);
    u16(2);
    u32(4);
    // The length of 4 includes the closing zero, which matches the count above and just fills the
    // entry's value field.
    tiff.append("Cam", 4);
    u16(0x0112);
    u16(static_cast<unsigned>(recipe.type));
    u32(static_cast<std::uint32_t>(recipe.count));
    // A 16-bit value stands at the front of the four-byte field, with padding behind it. Written
    // as 32 bits, a big-endian 6 would be 00 00 00 06 and read as 0.
    if (recipe.type == 3) {
        u16(static_cast<unsigned>(recipe.orientation));
        u16(0);
    } else {
        u32(static_cast<std::uint32_t>(recipe.orientation));
    }
    // A negative ifd0Next means the true place of IFD1, 8 + 2 + 24 + 4 = 38. Other values are
    // written as given; 8, for example, makes IFD0 follow itself.
    u32(recipe.ifd0Next < 0 ? kIfd1 : static_cast<std::uint32_t>(recipe.ifd0Next));
    // IFD1: Compression 6 (a JPEG thumbnail).
    u16(1);
    u16(0x0103);
    u16(3);
    u32(1);
    u16(6);
    u16(0);
    u32(recipe.ifd1Next);
    // The explicit length keeps the two zero bytes, at which a plain string would end. cutTo
    // counts these six bytes as well.
    QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    return recipe.cutTo < 0 ? payload : payload.left(recipe.cutTo);
}

// Works on its own copy of the recipe and adds the Exif block as an APP1 segment (0xE1) behind
// those already there.
JpegRecipe WithOrientation(JpegRecipe recipe, int orientation) {
    ExifRecipe exif;
    exif.orientation = orientation;
    recipe.segments.push_back({0xE1, ExifPayload(exif)});
    return recipe;
}

bool AddFolderClutter(const QByteArray& folder) {
    const QByteArray picture = SmallJpeg(64, 48, 7);
    const QByteArray base = folder + '/';
    // The chain stops at the first failure, and Unterordner must exist before the picture in it is
    // written. mkdir fails for a folder that is already there, so this works once per folder. The
    // Latin-1 name is split into two literals because the "e" would otherwise be read as a further
    // hex digit of \xdf.
    return WriteBytesAt(base + "notiz.txt", "Urlaub 2026: Bilder sortieren\n") &&
           WriteBytesAt(base + ".versteckt.jpg", picture) &&
           WriteBytesAt(base + "karte.jpeg", picture) &&
           WriteBytesAt(base +
                            "Gr\xfc\xdf"
                            "e.txt",
                        "Latin-1 name\n") &&
           QDir().mkdir(QString::fromLocal8Bit(base + "Unterordner")) &&
           WriteBytesAt(base + "Unterordner/tief.jpg", picture) &&
           QDir().mkdir(QString::fromLocal8Bit(base + "Ordner.jpg"));
}

namespace {

// Which colour space a full decode writes: blue, green, red always; grey kept as one byte; or
// the decoder's own output (grey, CMYK as stored, else blue, green, red).
enum class Output { Bgr, KeepGrey, Native };

// CMYK and YCCK fall through to blue, green, red unless Native is asked for. libjpeg has no such
// conversion, so DecodeAs returns false for them.
J_COLOR_SPACE OutputSpace(J_COLOR_SPACE stored, Output output) {
    if (stored == JCS_GRAYSCALE && output != Output::Bgr) {
        return JCS_GRAYSCALE;
    }
    if ((stored == JCS_CMYK || stored == JCS_YCCK) && output == Output::Native) {
        return JCS_CMYK;
    }
    return JCS_EXT_BGR;
}

// Returns false on any libjpeg error, by which time the destination may already have been called
// and partly filled. A destination that returns null ends the decode after the header, and that
// counts as success.
bool DecodeAs(const QByteArray& jpeg, Output output, const DecodeDestination& destination) {
    jpeg_decompress_struct info;
    ErrorJump error;
    info.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = JumpOut;
    error.pub.emit_message = Silent;
    // Errors from the calls below come back here. longjmp runs no destructors, so no object that
    // owns memory should be created between here and the end of the decode.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    // Reading the header sets a default output space, so the choice must come after it and before
    // decompression starts.
    info.out_color_space = OutputSpace(info.jpeg_color_space, output);
    const int components = info.out_color_space == JCS_GRAYSCALE ? 1
                           : info.out_color_space == JCS_CMYK    ? 4
                                                                 : 3;
    std::uint8_t* out = destination(static_cast<int>(info.image_width),
                                    static_cast<int>(info.image_height), components);
    if (out != nullptr) {
        jpeg_start_decompress(&info);
        // Rows are packed without padding, so the destination must hold width * components *
        // height bytes.
        const std::size_t rowBytes = static_cast<std::size_t>(info.output_width) * components;
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = out + rowBytes * info.output_scanline;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool FullDecode(const QByteArray& jpeg, bool keepGrey, const DecodeDestination& destination) {
    return DecodeAs(jpeg, keepGrey ? Output::KeepGrey : Output::Bgr, destination);
}

// The buffer is sized inside the callback, since the size is known only once the header is read.
// After a failure, out may hold a size and some of the rows.
bool ReferenceDecode(const QByteArray& jpeg, DecodedPicture& out) {
    return FullDecode(jpeg, false, [&](int width, int height, int) {
        out.width = width;
        out.height = height;
        out.bgr.assign(static_cast<std::size_t>(width) * 3 * static_cast<std::size_t>(height), 0);
        return out.bgr.data();
    });
}

namespace {

// out(x, y) = in(pick(x, y)) for an out picture of width x height.
template <class Pick>
DecodedPicture Remap(const DecodedPicture& in, int width, int height, Pick pick) {
    DecodedPicture out;
    out.width = width;
    out.height = height;
    // Holds because each use keeps the number of pixels: width and height are the source's own or
    // those swapped.
    out.bgr.resize(in.bgr.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto [sx, sy] = pick(x, y);
            std::memcpy(&out.bgr[(static_cast<std::size_t>(y) * width + x) * 3],
                        &in.bgr[(static_cast<std::size_t>(sy) * in.width + sx) * 3], 3);
        }
    }
    return out;
}

DecodedPicture Mirrored(const DecodedPicture& in) {
    return Remap(in, in.width, in.height,
                 [&](int x, int y) { return std::pair(in.width - 1 - x, y); });
}

DecodedPicture Flipped(const DecodedPicture& in) {
    return Remap(in, in.width, in.height,
                 [&](int x, int y) { return std::pair(x, in.height - 1 - y); });
}

// A quarter turn clockwise: the bottom-left pixel comes to the top left.
DecodedPicture TurnedRight(const DecodedPicture& in) {
    // A 3 x 2 picture becomes 2 x 3: the new (0, 0) comes from (0, 1), the old bottom left, and
    // the new (1, 0) from (0, 0).
    return Remap(in, in.height, in.width,
                 [&](int x, int y) { return std::pair(y, in.height - 1 - x); });
}

}  // namespace

// Turns the stored pixels upright for an Exif orientation value. 1 and values outside 2 to 8 give
// an unchanged copy.
DecodedPicture Oriented(const DecodedPicture& stored, int value) {
    switch (value) {
        case 2:
            return Mirrored(stored);
        case 3:
            return Flipped(Mirrored(stored));
        case 4:
            return Flipped(stored);
        case 5:
            // Together these swap x and y, a reflection in the main diagonal; 7 reflects in the
            // other one.
            return Mirrored(TurnedRight(stored));
        case 6:
            return TurnedRight(stored);
        case 7:
            return Flipped(TurnedRight(stored));
        case 8:
            // A half turn and then a quarter turn right make a quarter turn left, which brings the
            // old top right to the top left.
            return TurnedRight(Flipped(Mirrored(stored)));
        default:
            return stored;
    }
}

// Keeps the samples as the decoder delivers them: one byte for grey, four for CMYK and YCCK, else
// blue, green, red.
bool RawDecode(const QByteArray& jpeg, RawPicture& out) {
    return DecodeAs(jpeg, Output::Native, [&](int width, int height, int components) {
        out.width = width;
        out.height = height;
        out.components = components;
        out.samples.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(components) *
                               static_cast<std::size_t>(height),
                           0);
        return out.samples.data();
    });
}

namespace {

// Samples pixels of n bytes from a width x height picture to dw x dh: target column dx takes
// source column floor((2 dx + 1) width / (2 dw)), rows alike.
std::vector<std::uint8_t> Sampled(const std::uint8_t* samples, int width, int height, int n, int dw,
                                  int dh) {
    const auto bytes = static_cast<std::size_t>(n);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh) *
                                  bytes);
    for (int dy = 0; dy < dh; ++dy) {
        // Takes the source row under the middle of the target row: 5 rows to 2 gives 1 * 5 / 4 = 1
        // and 3 * 5 / 4 = 3. The result stays below height even for the last row, and 64-bit
        // arithmetic keeps the product from overflowing.
        const auto sy = static_cast<int>((2LL * dy + 1) * height / (2LL * dh));
        for (int dx = 0; dx < dw; ++dx) {
            const auto sx = static_cast<int>((2LL * dx + 1) * width / (2LL * dw));
            std::memcpy(&out[(static_cast<std::size_t>(dy) * dw + dx) * bytes],
                        &samples[(static_cast<std::size_t>(sy) * width + sx) * bytes], bytes);
        }
    }
    return out;
}

}  // namespace

RawPicture SampleNearest(const RawPicture& full, int dw, int dh) {
    RawPicture out;
    out.width = dw;
    out.height = dh;
    out.components = full.components;
    out.samples = Sampled(full.samples.data(), full.width, full.height, full.components, dw, dh);
    return out;
}

std::vector<std::uint8_t> SampleNearest(const DecodedPicture& full, int dw, int dh) {
    return Sampled(full.bgr.data(), full.width, full.height, 3, dw, dh);
}

// Gives the same 132 bytes for every size but for the four that declare it. Width and height must
// fit 16 bits, 0 to 65535.
QByteArray ProgressiveHeaderOnly(int width, int height) {
    // SOI, a quantisation table, SOF2 with three components (4:2:0), a Huffman table and a
    // first DC scan header: enough for the decoder to plan its coefficient buffer.
    QByteArray b;
    auto put = [&](std::initializer_list<int> bytes) {
        for (int v : bytes) {
            b.append(static_cast<char>(v));
        }
    };
    put({0xFF, 0xD8});
    // The length 0x43 is 67: itself (2), the table's number (1) and the 64 entries that follow,
    // all 1.
    put({0xFF, 0xDB, 0x00, 0x43, 0x00});
    for (int i = 0; i < 64; ++i) {
        put({1});
    }
    // Height comes before width: 12000 x 8000 is written 1F 40 2E E0. The factors 0x22 for the
    // first component and 0x11 for the others make it 4:2:0.
    put({0xFF, 0xC2, 0x00, 0x11, 0x08, (height >> 8) & 0xFF, height & 0xFF, (width >> 8) & 0xFF,
         width & 0xFF, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00});
    // DC Huffman table 0 with a single one-bit code for category 0.
    put({0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01});
    // The 16 counts, one per code length, must be complete: a single code of length 1, then 15
    // zeros. The symbol follows them.
    for (int i = 0; i < 15; ++i) {
        put({0});
    }
    put({0x00});
    // DC first scan of all three components.
    put({0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00});
    // Each zero bit is one code for "no change", so these 32 bits serve 32 blocks, five full units
    // of six blocks and a bit more, however large the declared picture.
    put({0x00, 0x00, 0x00, 0x00});
    put({0xFF, 0xD9});
    return b;
}
