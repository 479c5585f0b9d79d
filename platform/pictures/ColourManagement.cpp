/*
 * Turns a picture's embedded profile and the display's profile into a Little CMS transform and
 * runs pixels through it. ColourTransformFor looks in a small cache under a mutex and on a miss
 * has MakeTransform open both profiles, build the transform and drop it if it would change nothing
 * visible. The answer, a null one included, is cached and shared with the caller. The two convert
 * functions then work on the handle without touching the cache or its lock.
 */
#include "platform/pictures/ColourManagement.h"

#include "platform/system/Errors.h"

#include <lcms2.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// Sole owner of the handle. Callers hold it through a shared_ptr, so a transform pushed out of the
// cache lives until the last of them lets go.
class TColourTransform {
  public:
    explicit TColourTransform(cmsHTRANSFORM handle) : handle_(handle) {}
    ~TColourTransform() { cmsDeleteTransform(handle_); }
    TColourTransform(const TColourTransform&) = delete;
    TColourTransform& operator=(const TColourTransform&) = delete;
    cmsHTRANSFORM Handle() const { return handle_; }

  private:
    cmsHTRANSFORM handle_;
};

namespace {

// A profile that Little CMS cannot use is a finding about the file, not an error to show.
void IgnoreLcmsError(cmsContext, cmsUInt32Number, const char*) {}

// Closes the profile on every return path; a null handle, from a profile that would not open, is
// allowed. A finished transform no longer needs its profiles, so MakeTransform may close them on
// return.
struct Profile {
    explicit Profile(cmsHPROFILE handle) : handle(handle) {}
    ~Profile() {
        if (handle != nullptr) {
            cmsCloseProfile(handle);
        }
    }
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
    cmsHPROFILE handle;
};

// One grey byte is read and two are skipped, so a pixel takes 1 + 2 = 3 bytes, as in the BGR
// output. That equal step is what lets grey rows be converted in place.
constexpr cmsUInt32Number kGreyInThree =
    COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(2);

cmsUInt32Number InputFormat(TPixelLayout layout) {
    switch (layout) {
        case TPixelLayout::Grey:
            return kGreyInThree;
        case TPixelLayout::Cmyk:
            return TYPE_CMYK_8;
        case TPixelLayout::InvertedCmyk:
            return TYPE_CMYK_8_REV;
        case TPixelLayout::Bgr:
            break;
    }
    return TYPE_BGR_8;
}

cmsColorSpaceSignature ColourSpaceOf(TPixelLayout layout) {
    switch (layout) {
        case TPixelLayout::Grey:
            return cmsSigGrayData;
        case TPixelLayout::Cmyk:
        case TPixelLayout::InvertedCmyk:
            return cmsSigCmykData;
        case TPixelLayout::Bgr:
            break;
    }
    return cmsSigRgbData;
}

// Little CMS takes a 32-bit length, so a larger size is refused here rather than cut short by the
// cast.
cmsHPROFILE OpenFromBytes(const void* bytes, std::size_t size) {
    if (size == 0 || size > 0xFFFFFFFFu) {
        return nullptr;
    }
    return cmsOpenProfileFromMem(bytes, static_cast<cmsUInt32Number>(size));
}

// The display's profile, or sRGB where it has none or one that is not an RGB output profile.
cmsHPROFILE OpenDisplayProfile(const QByteArray& bytes) {
    cmsHPROFILE display = OpenFromBytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (display != nullptr && cmsGetColorSpace(display) == cmsSigRgbData &&
        cmsIsIntentSupported(display, INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT)) {
        return display;
    }
    // A profile that opened but does not suit must be closed before sRGB takes its place. The
    // caller closes whichever handle is returned.
    if (display != nullptr) {
        cmsCloseProfile(display);
    }
    return cmsCreate_sRGBProfile();
}

// True when the transform gives back every colour of a grid through the cube (the grey axis
// for grey pictures) within one level: converting would change nothing one could see, and the
// bytes stay exactly as decoded.
bool KeepsEveryColour(cmsHTRANSFORM transform, TPixelLayout layout) {
    // 17 * 15 = 255, so both ends of the range are hit. For BGR that makes 18 * 18 * 18 = 5832
    // colours.
    constexpr int kSteps = 18;  // 0, 15, ..., 255
    std::vector<std::uint8_t> in;
    for (int b = 0; b < kSteps; ++b) {
        for (int g = 0; g < kSteps; ++g) {
            for (int r = 0; r < kSteps; ++r) {
                if (layout == TPixelLayout::Grey && (g != b || r != b)) {
                    continue;
                }
                in.push_back(static_cast<std::uint8_t>(15 * b));
                in.push_back(static_cast<std::uint8_t>(15 * g));
                in.push_back(static_cast<std::uint8_t>(15 * r));
            }
        }
    }
    // Grey has just 256 possible inputs, so all of them are tried, besides the 18 from the grid.
    if (layout == TPixelLayout::Grey) {
        for (int v = 0; v < 256; ++v) {
            in.insert(in.end(), 3, static_cast<std::uint8_t>(v));
        }
    }
    std::vector<std::uint8_t> out(in.size());
    cmsDoTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / 3));
    for (std::size_t i = 0; i < in.size(); ++i) {
        // A grey pixel's expected value is its first byte in all three.
        const int expected = layout == TPixelLayout::Grey ? in[i - i % 3] : in[i];
        // One level is left for rounding: 128 may come back as 127 or 129, but 130 means the
        // transform is needed.
        if (std::abs(int{out[i]} - expected) > 1) {
            return false;
        }
    }
    return true;
}

// A new transform for the pair, or nullptr where the pixels stay as they are.
cmsHTRANSFORM MakeTransform(const std::vector<std::uint8_t>& embedded, TPixelLayout layout,
                            const QByteArray& displayBytes) {
    const Profile source(OpenFromBytes(embedded.data(), embedded.size()));
    // A profile for another kind of pixel, such as a CMYK profile in an RGB picture, cannot
    // describe these bytes, so they are left alone.
    if (source.handle == nullptr || cmsGetColorSpace(source.handle) != ColourSpaceOf(layout)) {
        return nullptr;
    }
    const Profile display(OpenDisplayProfile(displayBytes));
    if (display.handle == nullptr) {
        return nullptr;
    }
    // The output is BGR for all layouts. NOCACHE switches off the memory of the last pixel, so
    // threads sharing the handle share no such state.
    cmsHTRANSFORM transform = cmsCreateTransform(source.handle, InputFormat(layout), display.handle,
                                                 TYPE_BGR_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    // CMYK is left out of the test: its 4-byte pixels must become 3-byte BGR in any case, and
    // KeepsEveryColour builds 3-byte pixels.
    if (transform != nullptr && (layout == TPixelLayout::Bgr || layout == TPixelLayout::Grey) &&
        KeepsEveryColour(transform, layout)) {
        cmsDeleteTransform(transform);
        return nullptr;
    }
    return transform;
}

// The first three fields are the key, compared by content, so equal profiles from different files
// match. A null transform is kept too, which saves repeating the test for pictures that need no
// conversion.
struct CacheEntry {
    std::vector<std::uint8_t> embedded;
    TPixelLayout layout;
    QByteArray display;
    std::shared_ptr<const TColourTransform> transform;  // nullptr: the pixels stay
};

// The pairs seen last; a slide show of one camera's pictures needs one.
constexpr std::size_t kCachedPairs = 8;

// Guards the cache. The counter is atomic because ColourTransformsMade reads it without the lock.
std::mutex cacheMutex;
std::deque<CacheEntry> cache;
std::atomic<long long> transformsMade{0};

}  // namespace

std::shared_ptr<const TColourTransform> ColourTransformFor(
    const std::vector<std::uint8_t>& embedded, TPixelLayout layout,
    const QByteArray& displayProfile) {
    if (embedded.empty()) {
        return nullptr;
    }
    // Held while a transform is made as well, so two threads asking for the same new pair build it
    // once and the second finds it in the cache.
    const std::lock_guard lock(cacheMutex);
    for (const CacheEntry& entry : cache) {
        if (entry.layout == layout && entry.embedded == embedded &&
            entry.display == displayProfile) {
            return entry.transform;
        }
    }
    // Runs once, on the first miss and before a profile is opened here. The handler applies to the
    // whole process.
    static const bool silenced = (cmsSetLogErrorHandler(IgnoreLcmsError), true);
    (void)silenced;
    // The transform is owned from the moment it exists, so a failed allocation below frees it.
    std::unique_ptr<TColourTransform> owned;
    if (cmsHTRANSFORM handle = MakeTransform(embedded, layout, displayProfile)) {
        owned.reset(new (std::nothrow) TColourTransform(handle));
        if (!owned) {
            cmsDeleteTransform(handle);
            throw EOutOfMemory(sizeof(TColourTransform));
        }
    }
    std::shared_ptr<const TColourTransform> transform = std::move(owned);
    // Counts cache misses, including those whose answer is to leave the pixels alone.
    ++transformsMade;
    // The ninth pair pushes out the one added first; a hit does not move an entry back in the
    // queue.
    if (cache.size() == kCachedPairs) {
        cache.pop_front();
    }
    cache.push_back({embedded, layout, displayProfile, transform});
    return transform;
}

// Source and target are the same rows, which works because pixels are 3 bytes on both sides. The
// stride must be positive, as it is passed on unsigned; the closing zeros are plane strides,
// unused for interleaved pixels.
void ConvertInPlace(const TColourTransform& transform, std::uint8_t* firstRow,
                    std::ptrdiff_t stride, int width, int rows) {
    if (width <= 0 || rows <= 0) {
        return;
    }
    const auto rowBytes = static_cast<cmsUInt32Number>(stride);
    cmsDoTransformLineStride(transform.Handle(), firstRow, firstRow,
                             static_cast<cmsUInt32Number>(width),
                             static_cast<cmsUInt32Number>(rows), rowBytes, rowBytes, 0, 0);
}

// Reads 4 * count bytes and writes 3 * count: 100 pixels take 400 bytes and give 300. A negative
// count must stop here, since the cast would make it huge.
void ConvertToBgr(const TColourTransform& transform, const std::uint8_t* source,
                  std::uint8_t* target, int count) {
    if (count > 0) {
        cmsDoTransform(transform.Handle(), source, target, static_cast<cmsUInt32Number>(count));
    }
}

long long ColourTransformsMade() {
    return transformsMade.load();
}
