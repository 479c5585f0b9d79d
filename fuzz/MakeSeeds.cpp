// Writes the fuzzer's seed corpus into the folder given as the only argument: small baseline,
// progressive, greyscale, CMYK, arithmetic-coded and restart-marker pictures (some whose restarts
// line up with MCU rows, for the bands), and pictures with EXIF orientation tags and embedded ICC
// profiles (whole and split over several chunks).
#include "support/IccProfiles.h"
#include "support/JpegFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <vector>

namespace {

// The profile as n APP2 "ICC_PROFILE" chunks of about equal size, in sequence order.
std::vector<JpegRecipe::Segment> IccChunks(const QByteArray& profile, int n) {
    std::vector<JpegRecipe::Segment> chunks;
    const qsizetype part = (profile.size() + n - 1) / n;
    for (int i = 0; i < n; ++i) {
        QByteArray payload("ICC_PROFILE", 12);  // with its terminating zero
        payload.append(static_cast<char>(i + 1)).append(static_cast<char>(n));
        payload.append(profile.mid(i * part, part));
        chunks.push_back({0xE2, payload});
    }
    return chunks;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: make_fuzz_seeds ORDNER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    struct Seed {
        const char* name;
        JpegRecipe recipe;
    };
    auto recipe = [](int w, int h) {
        JpegRecipe s;
        s.width = w;
        s.height = h;
        s.quality = 75;
        return s;
    };
    JpegRecipe baseline = recipe(33, 17);
    JpegRecipe progressive = recipe(40, 24);
    progressive.progressive = true;
    JpegRecipe grey = recipe(24, 24);
    grey.colour = FixtureColour::Grey;
    JpegRecipe cmyk = recipe(16, 16);
    cmyk.colour = FixtureColour::CmykAdobe;
    cmyk.lumaH = cmyk.lumaV = 1;
    JpegRecipe ycck = recipe(16, 16);
    ycck.colour = FixtureColour::Ycck;
    JpegRecipe arithmetic = recipe(32, 16);
    arithmetic.arithmetic = true;
    JpegRecipe restarts = recipe(48, 32);
    restarts.restartRows = 1;
    // Restarts that line up with MCU rows, which the display decodes in bands: every row of
    // 4:2:0, every 2 MCUs on rows of 4 in 4:2:2, every two rows of a grey picture.
    JpegRecipe bandsRows = recipe(64, 72);
    bandsRows.restartRows = 1;
    JpegRecipe bandsMcus = recipe(64, 40);
    bandsMcus.lumaV = 1;
    bandsMcus.restartInterval = 2;
    JpegRecipe bandsGrey = recipe(40, 48);
    bandsGrey.colour = FixtureColour::Grey;
    bandsGrey.restartRows = 2;
    JpegRecipe layout410 = recipe(37, 29);
    layout410.lumaH = 4;
    layout410.lumaV = 2;
    // EXIF: a quarter turn in a little-endian IFD0 alone, a half turn big-endian, and a quarter
    // turn left in IFD0 with the thumbnail's IFD1 linked after it.
    ExifRecipe quarterRight;
    quarterRight.orientation = 6;
    quarterRight.ifd0Next = 0;
    JpegRecipe exif6 = recipe(33, 17);
    exif6.segments.push_back({0xE1, ExifPayload(quarterRight)});
    ExifRecipe halfTurn;
    halfTurn.orientation = 3;
    halfTurn.bigEndian = true;
    halfTurn.ifd0Next = 0;
    JpegRecipe exif3 = recipe(40, 24);
    exif3.segments.push_back({0xE1, ExifPayload(halfTurn)});
    ExifRecipe twoIfds;
    twoIfds.orientation = 8;
    JpegRecipe exif8 = recipe(29, 45);
    exif8.segments.push_back({0xE1, ExifPayload(twoIfds)});
    // ICC: a wide-gamut RGB profile in one chunk, a CMYK profile on an Adobe CMYK picture, and
    // the wide-gamut profile split over three chunks.
    JpegRecipe iccRgb = recipe(32, 24);
    iccRgb.iccProfile = WideGamutRgbProfile();
    JpegRecipe iccCmyk = cmyk;
    iccCmyk.iccProfile = CmykProfile();
    JpegRecipe iccChunks = recipe(24, 16);
    iccChunks.segments = IccChunks(WideGamutRgbProfile(), 3);
    const Seed seeds[] = {{"baseline_420.jpg", baseline},
                          {"progressive_420.jpg", progressive},
                          {"greyscale.jpg", grey},
                          {"cmyk_adobe.jpg", cmyk},
                          {"ycck.jpg", ycck},
                          {"arithmetic.jpg", arithmetic},
                          {"restart_markers.jpg", restarts},
                          {"bands_420_every_row.jpg", bandsRows},
                          {"bands_422_every_2_mcus.jpg", bandsMcus},
                          {"bands_grey_every_two_rows.jpg", bandsGrey},
                          {"layout_410.jpg", layout410},
                          {"exif_orientation6_le.jpg", exif6},
                          {"exif_orientation3_be.jpg", exif3},
                          {"exif_two_ifds.jpg", exif8},
                          {"icc_wide_gamut_rgb.jpg", iccRgb},
                          {"icc_cmyk_adobe.jpg", iccCmyk},
                          {"icc_three_chunks.jpg", iccChunks}};
    for (const Seed& seed : seeds) {
        if (!WriteBytes(folder.filePath(QString::fromLatin1(seed.name)), MakeJpeg(seed.recipe))) {
            return 1;
        }
    }
    return 0;
}
