// The libjpeg side of the JPEG image class: header reading and the streamed full-size decode that
// samples each kept row straight into a 24-bit bitmap. Decoder errors raise EJPEG with libjpeg's
// message code; warnings are ignored.
#pragma once

#include "platform/base/Graphics.h"
#include "platform/pictures/JpegTags.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

// The most scans a picture may have; more raise EInvalidGraphic.
constexpr int kMaxJpegScans = 300;

// A multi-scan picture may keep at most this many bytes of coefficients per byte of its file;
// more raise EInvalidGraphic. Real pictures stay below 100 even at low quality, and a picture cut
// to a tenth of its length still passes.
constexpr std::uint64_t kMaxCoefficientsPerDataByte = 1024;

// Likewise a picture above 16 megapixels may have at most 1024 pixels per byte of its file (a
// camera file has about 5; one cut to a hundredth of its length about 500).
constexpr std::uint64_t kPixelsAlwaysDecoded = std::uint64_t{16} << 20;
constexpr std::uint64_t kMaxPixelsPerDataByte = 1024;

struct JpegHeader {
    int width = 0;
    int height = 0;
    // What libjpeg allocates to decode it: a few MCU rows, and all the coefficients of a
    // multi-scan picture (every component's blocks, 128 bytes each) besides.
    std::uint64_t workingBytes = 0;
};

// Reads the header of a JPEG held in memory: its size as stored.
JpegHeader ReadJpegHeader(const std::uint8_t* data, std::size_t size);

// Decodes the JPEG at full size with the default settings (slow integer IDCT, fancy upsampling)
// and draws it upright into rect of target: the picture turned as its EXIF orientation says
// (W x H its upright size), target column dx takes upright column SourceIndex(dx, W, dw), rows
// alike. Only one decoded row is held at a time; a transposed picture's rows land in columns.
// Pixels of rect outside the bitmap are left out. With an embedded ICC profile the pixels drawn
// are converted to displayProfile (an ICC profile; sRGB when empty). On a decoder error the
// lines drawn so far stay and the rest of rect is black.
void DecodeJpegStretched(const std::uint8_t* data, std::size_t size, TBitmap& target,
                         const TRect& rect, const QByteArray& displayProfile = {});
// The same for a file whose tags were read before (TJPEGImage reads them once when it loads):
// drawn turned as orientation says, and with embeddedProfile (the file's profile as
// EmbeddedIccProfile gives it; empty: none) converted to displayProfile. The file's own segments
// are not read for them again.
void DecodeJpegStretched(const std::uint8_t* data, std::size_t size,
                         const TOrientation& orientation,
                         const std::vector<std::uint8_t>& embeddedProfile, TBitmap& target,
                         const TRect& rect, const QByteArray& displayProfile);

// How a decode may run in bands: for a baseline picture whose restart markers line up with its
// MCU rows, bands of rows, each decoded by a decoder of its own over the picture's tables and the
// band's data, on several threads, each band writing its own target lines. The pixels are those
// of the single-thread decode; anything unusual, and a band that fails, takes the single path.
struct TBandSettings {
    int threads = 1;                  // the decode's own thread and helpers; 1: never in bands
    std::uint64_t minimumPixels = 0;  // smaller pictures take the single path
    int rowsPerBand = 0;              // MCU rows a band (whole restart units); 0: chosen
};

// Pictures smaller than this take the single path by default: bands would save too little.
constexpr std::uint64_t kBandMinimumPixels = std::uint64_t{1} << 20;
// Bands need this many usable cores: with two, the window's and one beside it, decodes stay as
// they are on a single thread.
constexpr int kBandMinimumCores = 3;

// The settings DecodeJpegStretched uses: as many threads as UsableCores() gives from
// kBandMinimumCores on, a single thread below or when LUMOSKOP_NO_BANDS is set.
TBandSettings DefaultBandSettings();

// Which way a decode drew.
enum class TDecodePath { Single, Bands };

// DecodeJpegStretched with the bands as settings allow (TBandSettings{} decodes on the calling
// thread alone, as the benchmark's comparison does); returns the path that drew the picture.
// Pixels, errors and what stays drawn after an error are the same either way; helper threads
// share the calling thread's stop token.
TDecodePath DecodeJpegWith(const TBandSettings& settings, const std::uint8_t* data,
                           std::size_t size, const TOrientation& orientation,
                           const std::vector<std::uint8_t>& embeddedProfile, TBitmap& target,
                           const TRect& rect, const QByteArray& displayProfile);

// Raised by DecodeJpegStretched when a stop was requested of the calling thread's stop token
// during the decode.
struct DecodeAbandoned {};

// Gives the calling thread a stop token (an empty one, as on the user-interface thread, never
// stops): once a stop is requested, a decode on this thread stops at its next row or scan and
// raises DecodeAbandoned (bands of a decode stop within their next row).
void SetThreadStopToken(std::stop_token token);

// The most memory one decode may use inside libjpeg: the coefficients of a progressive
// picture of about 170 megapixels.
constexpr std::uint64_t kDecoderMemoryCeiling = std::uint64_t{512} << 20;

// The most memory one decode may use inside libjpeg: kDecoderMemoryCeiling, or what the program
// may use (UsableMemoryBytes) when that is less, one byte at least; half the machine's memory when
// that is unknown. A picture needing more fails with a JPEG error.
std::uint64_t DecoderMemoryLimitFor(const std::optional<std::uint64_t>& usable);
// The same for the cached figure (CachedUsableMemory), which a worker's load refreshes as it
// reserves its memory; reads no file.
std::uint64_t DecoderMemoryLimit();
