// The JPEG image class: the streamed display must equal a full decode sampled the same way, for
// every sampling layout, odd sizes and several target sizes; bad files fail with clear errors.
#include "platform/base/FitRule.h"
#include "platform/base/Graphics.h"
#include "platform/pictures/ColourManagement.h"
#include "platform/pictures/Jpeg.h"
#include "platform/pictures/JpegDecoder.h"
#include "platform/pictures/PictureDraw.h"
#include "platform/system/Errors.h"
#include "support/HostileHeaders.h"
#include "support/IccProfiles.h"
#include "support/JpegFixtures.h"
#include "support/TestSupport.h"

#include <lcms2.h>
#include <QtTest>
#include <algorithm>
#include <cstring>

// Most checks here follow two paths from the same bytes. MakeJpeg turns a JpegRecipe into a file
// in memory, TJPEGImage loads and draws it, and the bitmap is compared byte for byte with a
// reference: a full decode, turned or colour-converted where needed, then sampled by nearest
// neighbour. Other checks cover what a load reports, the errors it raises, its memory estimate and
// stopping early. Tables come from the slots ending in _data. Registering JpegRecipe as a metatype
// lets those tables hold recipes as values. The transform counter and the thread's stop token
// outlive a single test, so tests compare counts as differences and put the token back.
Q_DECLARE_METATYPE(JpegRecipe)

namespace {

// Sets the size and the sampling factors; everything else keeps the recipe's defaults, which
// callers then override. The factors are relative: 2, 2, 1, 1 stores chroma at half the luma
// resolution in both directions, so a 301 x 199 picture has 151 x 100 chroma samples, rounded up.
JpegRecipe Layout(int w, int h, int lh, int lv, int ch, int cv) {
    JpegRecipe recipe;
    recipe.width = w;
    recipe.height = h;
    recipe.lumaH = lh;
    recipe.lumaV = lv;
    recipe.chromaH = ch;
    recipe.chromaV = cv;
    return recipe;
}

// Draws the picture into a dw x dh bitmap as the display does.
void DrawLikeDisplay(const QByteArray& bytes, int dw, int dh, TBitmap& bitmap) {
    // The target rectangle is filled exactly, whatever the picture's shape, and the bitmap takes
    // its size from the rectangle. Errors from the load or the draw pass through to the caller,
    // which the tests of abandoned decodes rely on.
    TJPEGImage jpeg;
    jpeg.LoadFromData(bytes);
    DrawPicture(jpeg, Rect(0, 0, dw, dh), bitmap);
}

// Describes a mismatch for a failure message. Both buffers must be packed three bytes a pixel
// without row padding, and width must not be 0, since it divides the pixel index.
QString FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                        int width) {
    // The scan stops at the end of the shorter buffer, so buffers of different length are not read
    // past their end. With width 97, a first difference at byte 300 is pixel 100, reported as x 3,
    // y 1.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) {
            const auto pixel = static_cast<int>(i / 3);
            return QStringLiteral("first difference at x %1, y %2")
                .arg(pixel % width)
                .arg(pixel / width);
        }
    }
    // Reached when the common part is equal, so a mismatch can then only be one of length.
    return QStringLiteral("sizes %1 and %2").arg(a.size()).arg(b.size());
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. For a slot with a partner ending
// in _data it first runs the partner to fill a table, then runs the slot once for each row. A
// failed check returns from the slot it is in and ends that row only.
class TestJpeg : public QObject {
    Q_OBJECT

  private slots:
    // The application object exists from before the first test until after the last, and is
    // released in cleanupTestCase rather than when the test object is destroyed.
    void initTestCase() { app_ = std::make_unique<TestApplication>(); }
    void cleanupTestCase() { app_.reset(); }

    void streamedEqualsFullDecode_data() {
        // The column names and types are a contract with the QFETCH lines of the slot below, and
        // each row must supply its values in this order. A mismatch shows only when the test runs.
        QTest::addColumn<JpegRecipe>("recipe");
        QTest::addColumn<int>("dw");
        QTest::addColumn<int>("dh");
        struct Named {
            const char* name;
            JpegRecipe recipe;
        };
        // 301 x 199 is a multiple of no block or MCU size, so the right and bottom edges end in
        // partial blocks: with 16 x 16 MCUs, 301 is 18 whole ones and 13 pixels, 199 is 12 and 7
        // rows.
        JpegRecipe grey = Layout(301, 199, 1, 1, 1, 1);
        grey.colour = FixtureColour::Grey;
        JpegRecipe progressive = Layout(301, 199, 2, 2, 1, 1);
        progressive.progressive = true;
        JpegRecipe rgb = Layout(301, 199, 1, 1, 1, 1);
        rgb.colour = FixtureColour::Rgb;
        JpegRecipe restarts = Layout(301, 199, 2, 2, 1, 1);
        restarts.restartRows = 1;
        JpegRecipe arithmetic = Layout(301, 199, 2, 1, 1, 1);
        arithmetic.arithmetic = true;
        const Named layouts[] = {
            {"4:2:0", Layout(301, 199, 2, 2, 1, 1)},
            {"4:2:2", Layout(301, 199, 2, 1, 1, 1)},
            {"4:4:0", Layout(301, 199, 1, 2, 1, 1)},
            {"4:4:4", Layout(301, 199, 1, 1, 1, 1)},
            {"4:1:1", Layout(301, 199, 4, 1, 1, 1)},
            {"4:1:0", Layout(301, 199, 4, 2, 1, 1)},
            {"Y 2x2, chroma 1x2", Layout(301, 199, 2, 2, 1, 2)},
            {"all 1x2", Layout(301, 199, 1, 2, 1, 2)},
            {"greyscale", grey},
            {"progressive 4:2:0", progressive},
            {"rgb", rgb},
            {"restart markers", restarts},
            {"arithmetic", arithmetic},
        };
        // The targets cover shrinking by about three and by about two, dropping a single row and
        // column, enlarging, one lone pixel, and full width with only 3 of 199 rows, where long
        // runs of rows go unused. With 13 layouts this makes 78 rows.
        const QSize targets[] = {{97, 64}, {150, 99}, {300, 198}, {640, 423}, {1, 1}, {301, 3}};
        for (const Named& layout : layouts) {
            for (const QSize& target : targets) {
                QTest::addRow("%s to %dx%d", layout.name, target.width(), target.height())
                    << layout.recipe << target.width() << target.height();
            }
        }
        // A camera-like odd size where short even skips start on odd rows.
        for (const Named& layout : {Named{"4:1:0", Layout(1917, 1077, 4, 2, 1, 1)},
                                    Named{"Y 2x2, chroma 1x2", Layout(1917, 1077, 2, 2, 1, 2)},
                                    Named{"4:2:0", Layout(1917, 1077, 2, 2, 1, 1)}}) {
            // 1077 rows onto 480 is a step of about 2.24, so sampling moves on by 2 or 3 rows at a
            // time; onto 600 it is about 1.8, so by 1 or 2. The start of a skip therefore falls on
            // odd and even rows alike.
            for (const QSize& target : {QSize(640, 480), QSize(800, 600)}) {
                QTest::addRow("1917x1077 %s to %dx%d", layout.name, target.width(), target.height())
                    << layout.recipe << target.width() << target.height();
            }
        }
    }
    void streamedEqualsFullDecode() {
        QFETCH(JpegRecipe, recipe);
        QFETCH(int, dw);
        QFETCH(int, dh);
        // The file is made once and both decoders read the same bytes, so a difference can only
        // come from decoding or sampling and not from the encoder.
        const QByteArray bytes = MakeJpeg(recipe);
        DecodedPicture full;
        QVERIFY(ReferenceDecode(bytes, full));
        TBitmap bitmap;
        DrawLikeDisplay(bytes, dw, dh, bitmap);
        // The reference decodes everything first and samples afterwards, while the display may
        // skip rows on the way. The comparison allows no tolerance: a skip that disturbs chroma
        // upsampling in a neighbouring row shows as a difference of even one level.
        const std::vector<std::uint8_t> expected = SampleNearest(full, dw, dh);
        const std::vector<std::uint8_t> actual = BitmapBytes(bitmap);
        QVERIFY2(actual == expected, qPrintable(FirstDifference(actual, expected, dw)));
    }

    // Every EXIF orientation shows the upright picture: each target pixel is the pixel of the
    // full decode, turned as the tag says, under the display's nearest-neighbour mapping.
    void orientationShowsUpright_data() {
        QTest::addColumn<JpegRecipe>("recipe");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("clientWidth");
        QTest::addColumn<int>("clientHeight");
        JpegRecipe grey = Layout(61, 37, 1, 1, 1, 1);
        grey.colour = FixtureColour::Grey;
        struct Named {
            const char* name;
            JpegRecipe recipe;
        };
        const Named layouts[] = {{"4:2:0", Layout(61, 37, 2, 2, 1, 1)},
                                 {"4:4:4", Layout(61, 37, 1, 1, 1, 1)},
                                 {"grey", grey}};
        for (const Named& layout : layouts) {
            // Values 1 to 8 are all the orientations EXIF defines. Three layouts, eight
            // orientations and two client sizes give 48 rows.
            for (int orientation = 1; orientation <= 8; ++orientation) {
                // Shrunk, and enlarged into a client area of another shape.
                for (const QSize client : {QSize(40, 40), QSize(150, 97)}) {
                    QTest::addRow("%s, orientation %d, client %dx%d", layout.name, orientation,
                                  client.width(), client.height())
                        << WithOrientation(layout.recipe, orientation) << orientation
                        << client.width() << client.height();
                }
            }
        }
        JpegRecipe bigEndian = Layout(61, 37, 2, 2, 1, 1);
        ExifRecipe motorola;
        // The same orientation with the multi-byte fields in the other byte order. Read the wrong
        // way round, a 16-bit 6 becomes 1536, which is no orientation, and the picture would stay
        // unturned.
        motorola.orientation = 6;
        motorola.bigEndian = true;
        // 0xE1 is the APP1 marker, the segment that carries EXIF.
        bigEndian.segments.push_back({0xE1, ExifPayload(motorola)});
        QTest::newRow("big-endian, orientation 6") << bigEndian << 6 << 150 << 97;
        // A phone's XMP packet is a second APP1 segment, but not a second EXIF one.
        JpegRecipe withXmp = WithOrientation(Layout(61, 37, 2, 2, 1, 1), 8);
        withXmp.segments.push_back(
            {0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>")});
        QTest::newRow("EXIF and XMP, orientation 8") << withXmp << 8 << 150 << 97;
        // A camera-sized picture shrunk a lot, where rows are skipped.
        QTest::newRow("1917x1077 4:2:0, orientation 6")
            << WithOrientation(Layout(1917, 1077, 2, 2, 1, 1), 6) << 6 << 640 << 480;
        // Sampled four times vertically, where the rows are read rather than skipped.
        QTest::newRow("Y 2x4, orientation 8")
            << WithOrientation(Layout(1264, 37, 2, 4, 1, 1), 8) << 8 << 320 << 240;
        // Orientation 7 swaps the sides and reverses both stored directions, so the stored rows
        // supply the target's columns from last to first, at a size where many rows are not
        // needed.
        QTest::newRow("1917x1077 4:2:0, orientation 7")
            << WithOrientation(Layout(1917, 1077, 2, 2, 1, 1), 7) << 7 << 640 << 480;
    }
    void orientationShowsUpright() {
        QFETCH(JpegRecipe, recipe);
        QFETCH(int, orientation);
        QFETCH(int, clientWidth);
        QFETCH(int, clientHeight);
        const QByteArray bytes = MakeJpeg(recipe);
        DecodedPicture stored;
        QVERIFY(ReferenceDecode(bytes, stored));
        // The reference turns the full decode before it samples. The display has to choose the
        // same stored pixel for each target pixel, although rounding after a turn could easily
        // pick a neighbour when a direction is reversed.
        const DecodedPicture upright = Oriented(stored, orientation);
        TJPEGImage jpeg;
        jpeg.LoadFromData(bytes);
        // The reported size is already the upright one before any drawing. For orientations 5 to 8
        // the sides swap, so a stored 61 x 37 reports 37 x 61, and layout code can use it without
        // knowing about the tag.
        QCOMPARE(jpeg.Width(), upright.width);
        QCOMPARE(jpeg.Height(), upright.height);
        TBitmap bitmap;
        DrawFitted(jpeg, clientWidth, clientHeight, bitmap);
        // DrawFitted picks the drawn size from the client area, so the reference samples to the
        // bitmap's size and not to the client's.
        const std::vector<std::uint8_t> expected =
            SampleNearest(upright, bitmap.Width(), bitmap.Height());
        const std::vector<std::uint8_t> actual = BitmapBytes(bitmap);
        QVERIFY2(actual == expected, qPrintable(FirstDifference(actual, expected, bitmap.Width())));
    }

    // A broken or doubtful EXIF segment never raises and never turns the picture: it shows
    // exactly as a picture without one.
    void brokenExifShowsAsStored_data() {
        QTest::addColumn<QByteArray>("app1");
        QTest::addColumn<QByteArray>("secondApp1");
        // Starts from a sound segment with orientation 6 and applies one change, so each row
        // breaks one thing. Orientation 6 swaps the sides: if a reader still honoured the tag, 61
        // x 37 would turn into 37 x 61 and the size check would catch it.
        auto exif = [](auto change) {
            ExifRecipe recipe;
            recipe.orientation = 6;
            change(recipe);
            return ExifPayload(recipe);
        };
        const QByteArray none;
        QTest::newRow("value 0") << exif([](ExifRecipe& r) { r.orientation = 0; }) << none;
        QTest::newRow("value 9") << exif([](ExifRecipe& r) { r.orientation = 9; }) << none;
        QTest::newRow("value 65535") << exif([](ExifRecipe& r) { r.orientation = 65535; }) << none;
        QTest::newRow("cut inside IFD0") << exif([](ExifRecipe& r) { r.cutTo = 30; }) << none;
        QTest::newRow("cut inside IFD1") << exif([](ExifRecipe& r) { r.cutTo = 50; }) << none;
        // The length is given because the text contains zero bytes; without it the array would end
        // after the fourth letter.
        QTest::newRow("only the EXIF header") << QByteArray("Exif\0\0", 6) << none;
        QTest::newRow("IFD0 past the end")
            << exif([](ExifRecipe& r) { r.ifd0Offset = 5000; }) << none;
        // An offset near the top of 32 bits tests the bounds check itself: adding 2 to 0xFFFFFFFF
        // in 32-bit arithmetic wraps to 1, which would look like a position inside the segment.
        QTest::newRow("IFD0 at 0xFFFFFFFF")
            << exif([](ExifRecipe& r) { r.ifd0Offset = 0xFFFFFFFF; }) << none;
        // The TIFF header takes 8 bytes, so a directory at offset 2 would overlap it.
        QTest::newRow("IFD0 inside the header")
            << exif([](ExifRecipe& r) { r.ifd0Offset = 2; }) << none;
        QTest::newRow("IFD1 link past the end")
            << exif([](ExifRecipe& r) { r.ifd0Next = 100000; }) << none;
        // Offsets count from the start of the TIFF header, so 8 is the first byte after it, where
        // IFD0 itself lies. A reader that followed links without a limit would go round for ever
        // here, and likewise in the next row, where the loop passes through IFD1.
        QTest::newRow("IFD0 links to itself")
            << exif([](ExifRecipe& r) { r.ifd0Next = 8; }) << none;
        QTest::newRow("IFD1 links back to IFD0")
            << exif([](ExifRecipe& r) { r.ifd1Next = 8; }) << none;
        // The orientation tag is defined as one value of type SHORT. Type 4 is LONG, and this row
        // and the two after it expect the tag to be ignored, not read leniently.
        QTest::newRow("type LONG") << exif([](ExifRecipe& r) { r.type = 4; }) << none;
        QTest::newRow("count 2") << exif([](ExifRecipe& r) { r.count = 2; }) << none;
        QTest::newRow("count 0") << exif([](ExifRecipe& r) { r.count = 0; }) << none;
        QByteArray badOrder = exif([](ExifRecipe&) {});
        // Byte 6 is the first after the six-byte EXIF identifier, where the TIFF header states its
        // byte order as two equal letters.
        badOrder[6] = 'X';
        QTest::newRow("no byte order") << badOrder << none;
        QByteArray not42 = exif([](ExifRecipe&) {});
        // Byte 8 is the first byte of the number 42 that follows the byte order mark. Setting it
        // to 43 spoils the number in either order: 43 when read little-endian, 43 * 256 + 42 when
        // read big-endian.
        not42[8] = 43;
        QTest::newRow("not 42") << not42 << none;
        QTest::newRow("second EXIF segment")
            << exif([](ExifRecipe&) {}) << exif([](ExifRecipe& r) { r.orientation = 8; });
        // Two EXIF segments cancel the tag even when they agree, so the rule is that the segment
        // must be the only one, not that the values must match.
        QTest::newRow("second EXIF segment, same value")
            << exif([](ExifRecipe&) {}) << exif([](ExifRecipe&) {});
        QTest::newRow("no EXIF segment") << none << none;
    }
    void brokenExifShowsAsStored() {
        QFETCH(QByteArray, app1);
        QFETCH(QByteArray, secondApp1);
        JpegRecipe recipe = Layout(61, 37, 2, 2, 1, 1);
        // An empty payload stands for no segment at all, which is why it is skipped rather than
        // written as an APP1 of length zero.
        for (const QByteArray& payload : {app1, secondApp1}) {
            if (!payload.isEmpty()) {
                recipe.segments.push_back({0xE1, payload});
            }
        }
        const QByteArray bytes = MakeJpeg(recipe);
        TJPEGImage jpeg;
        jpeg.LoadFromData(bytes);
        // The size check catches a wrong turn that swaps the sides; the pixel comparison below
        // catches the mirrored and upside-down ones, which leave the size alone.
        QCOMPARE(jpeg.Width(), 61);
        QCOMPARE(jpeg.Height(), 37);
        TBitmap bitmap;
        DrawFitted(jpeg, 150, 97, bitmap);
        TBitmap plain;
        // The plain picture is drawn at the size DrawFitted chose, so the two bitmaps have the
        // same number of pixels and can be compared directly.
        DrawLikeDisplay(MakeJpeg(Layout(61, 37, 2, 2, 1, 1)), bitmap.Width(), bitmap.Height(),
                        plain);
        QCOMPARE(BitmapBytes(bitmap), BitmapBytes(plain));
    }

    // With an embedded profile the displayed pixels are Little CMS's own conversion of the same
    // full decode, sampled the same way, from that profile to the display's (sRGB without one).
    void iccProfileConverts_data() {
        QTest::addColumn<JpegRecipe>("recipe");
        QTest::addColumn<int>("orientation");
        // The Little CMS description of the raw samples as RawDecode delivers them: channel count,
        // channel order and whether ink values are inverted. It must suit the recipe's colour, or
        // the reference itself would be wrong.
        QTest::addColumn<int>("inputFormat");
        QTest::addColumn<QByteArray>("display");
        const QByteArray srgbDisplay;
        JpegRecipe wide = Layout(61, 37, 2, 2, 1, 1);
        wide.iccProfile = WideGamutRgbProfile();
        QTest::newRow("wide-gamut RGB") << wide << 1 << int(TYPE_BGR_8) << srgbDisplay;
        QTest::newRow("wide-gamut RGB, orientation 6")
            << WithOrientation(wide, 6) << 6 << int(TYPE_BGR_8) << srgbDisplay;
        QTest::newRow("wide-gamut RGB on a gamma 1.8 display")
            << wide << 1 << int(TYPE_BGR_8) << DisplayGamma18Profile();
        JpegRecipe grey = Layout(61, 37, 1, 1, 1, 1);
        grey.colour = FixtureColour::Grey;
        grey.iccProfile = LinearGreyProfile();
        QTest::newRow("linear grey") << grey << 1 << int(TYPE_GRAY_8) << srgbDisplay;
        JpegRecipe adobe = Layout(40, 30, 1, 1, 1, 1);
        adobe.colour = FixtureColour::CmykAdobe;
        adobe.iccProfile = CmykProfile();
        // Adobe CMYK files store ink inverted, 255 for no ink and 0 for full ink, hence the
        // reversed format. The plain CMYK row stores 0 for no ink and uses the ordinary one.
        QTest::newRow("Adobe CMYK") << adobe << 1 << int(TYPE_CMYK_8_REV) << srgbDisplay;
        QTest::newRow("Adobe CMYK, orientation 8")
            << WithOrientation(adobe, 8) << 8 << int(TYPE_CMYK_8_REV) << srgbDisplay;
        // Copied from the Adobe recipe, so it keeps that size and profile and changes only the
        // colour coding. The decoder undoes the YCC step first, which leaves the same inverted
        // CMYK for the profile to convert.
        JpegRecipe ycck = adobe;
        ycck.colour = FixtureColour::Ycck;
        QTest::newRow("YCCK") << ycck << 1 << int(TYPE_CMYK_8_REV) << DisplayGamma18Profile();
        JpegRecipe plain = adobe;
        plain.colour = FixtureColour::Cmyk;
        QTest::newRow("plain CMYK") << plain << 1 << int(TYPE_CMYK_8) << srgbDisplay;
    }
    void iccProfileConverts() {
        QFETCH(JpegRecipe, recipe);
        QFETCH(int, orientation);
        QFETCH(int, inputFormat);
        QFETCH(QByteArray, display);
        const QByteArray bytes = MakeJpeg(recipe);
        TJPEGImage jpeg;
        jpeg.LoadFromData(bytes);
        jpeg.SetDisplayProfile(display);
        TBitmap bitmap;
        DrawFitted(jpeg, 150, 97, bitmap);
        const int dw = bitmap.Width();
        const int dh = bitmap.Height();

        RawPicture stored;
        QVERIFY(RawDecode(bytes, stored));
        // The copy gives the upright picture a sample buffer of the right size, since a turn keeps
        // the number of pixels. Only the order of the samples and the two sides are rewritten
        // below.
        RawPicture upright = stored;
        if (orientation != 1) {
            // Turn the raw samples as the reference turns a picture, by way of its pixel indices.
            DecodedPicture indices;
            indices.width = stored.width;
            indices.height = stored.height;
            // Oriented works on three-byte pixels, but raw samples may have one or four channels.
            // Each pixel therefore carries its own index in three bytes, low byte first: pixel
            // 1000 becomes 232, 3, 0. This holds for up to 16,777,216 pixels; the pictures used
            // here have at most 2,257.
            for (int i = 0; i < stored.width * stored.height; ++i) {
                indices.bgr.insert(indices.bgr.end(),
                                   {std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(i >> 16)});
            }
            const DecodedPicture turned = Oriented(indices, orientation);
            upright.width = turned.width;
            upright.height = turned.height;
            const auto n = static_cast<std::size_t>(stored.components);
            for (std::size_t p = 0; p < upright.samples.size() / n; ++p) {
                // Reads back the index of the stored pixel that landed at position p. For the
                // bytes 232, 3, 0 that is 232 + 3 * 256 = 1000, and all the channels of stored
                // pixel 1000 are then copied together.
                const std::size_t from =
                    turned.bgr[3 * p] | turned.bgr[3 * p + 1] << 8 | turned.bgr[3 * p + 2] << 16;
                std::memcpy(&upright.samples[p * n], &stored.samples[from * n], n);
            }
        }
        // Sampling comes before conversion. The result is the same as in the other order, because
        // the transform treats each pixel on its own, and far fewer pixels need converting.
        const RawPicture sampled = SampleNearest(upright, dw, dh);
        cmsHPROFILE source = cmsOpenProfileFromMem(recipe.iccProfile.constData(),
                                                   cmsUInt32Number(recipe.iccProfile.size()));
        cmsHPROFILE target =
            display.isEmpty()
                ? cmsCreate_sRGBProfile()
                : cmsOpenProfileFromMem(display.constData(), cmsUInt32Number(display.size()));
        // The result must match to the byte, so the display's transform has to agree with this one
        // in intent and precision, not just in the two profiles. A change of intent or flags on
        // either side shows up here as small differences.
        cmsHTRANSFORM transform = cmsCreateTransform(source, cmsUInt32Number(inputFormat), target,
                                                     TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
        QVERIFY(transform != nullptr);
        std::vector<std::uint8_t> expected(std::size_t(dw) * dh * 3);
        // The count is in pixels, while the output buffer above holds three bytes for each of
        // them.
        cmsDoTransform(transform, sampled.samples.data(), expected.data(),
                       cmsUInt32Number(dw * dh));
        cmsDeleteTransform(transform);
        cmsCloseProfile(source);
        cmsCloseProfile(target);
        const std::vector<std::uint8_t> actual = BitmapBytes(bitmap);
        QVERIFY2(actual == expected, qPrintable(FirstDifference(actual, expected, dw)));
        // And the conversion shows: the same picture untagged looks different.
        JpegRecipe untagged = recipe;
        // Only the profile goes; the orientation stays in the segments, so both bitmaps have the
        // same shape and differ in colour alone. Without this check, a profile with no visible
        // effect would let a display that ignores profiles pass.
        untagged.iccProfile.clear();
        TJPEGImage plain;
        plain.LoadFromData(MakeJpeg(untagged));
        TBitmap plainBitmap;
        DrawFitted(plain, 150, 97, plainBitmap);
        QVERIFY(BitmapBytes(plainBitmap) != actual);
    }

    // Pictures whose profile must change nothing show exactly as without it: sRGB on a display
    // without a profile, profiles Little CMS rejects or of another colour space, chunks missing,
    // doubled or disagreeing; and untagged pictures on a display with a profile.
    void iccProfileLeftAlone_data() {
        QTest::addColumn<JpegRecipe>("recipe");
        QTest::addColumn<QByteArray>("display");
        // Builds one ICC segment by hand: marker 0xE2 is APP2, then the 11 letters of the
        // identifier with their closing zero byte, which the length 12 includes, then the chunk's
        // number counting from 1, the total number of chunks and the data.
        auto chunk = [](int sequence, int count, const QByteArray& bytes) {
            return JpegRecipe::Segment{
                0xE2, QByteArray("ICC_PROFILE", 12) + char(sequence) + char(count) + bytes};
        };
        const QByteArray wide = WideGamutRgbProfile();
        // The two halves join up to the whole profile exactly; with an odd size the second is one
        // byte longer.
        const QByteArray first = wide.left(wide.size() / 2);
        const QByteArray second = wide.mid(wide.size() / 2);
        const JpegRecipe rgb = Layout(61, 37, 2, 2, 1, 1);
        // Puts hand-made chunks into the segments and leaves the recipe's own profile field alone,
        // so that broken numbering can be written which the plain field does not offer.
        auto with = [&](std::initializer_list<JpegRecipe::Segment> segments) {
            JpegRecipe recipe = rgb;
            recipe.segments = segments;
            return recipe;
        };
        auto tagged = [&](JpegRecipe recipe, const QByteArray& profile) {
            recipe.iccProfile = profile;
            return recipe;
        };
        const QByteArray none;
        QTest::newRow("sRGB") << tagged(rgb, SrgbProfile()) << none;
        QTest::newRow("garbage") << tagged(rgb, QByteArray(3000, 'x')) << none;
        // 200 bytes keep the 128-byte ICC header whole but cut away most of what follows, so the
        // data looks like a profile at its start and fails only when read further.
        QTest::newRow("cut profile") << tagged(rgb, wide.left(200)) << none;
        QTest::newRow("second of two chunks missing") << with({chunk(1, 2, first)}) << none;
        QTest::newRow("first of two chunks missing") << with({chunk(2, 2, second)}) << none;
        // All the data is present here and could be put together, but a repeated number makes the
        // set doubtful, and the profile is then ignored altogether.
        QTest::newRow("a chunk twice")
            << with({chunk(1, 2, first), chunk(1, 2, first), chunk(2, 2, second)}) << none;
        QTest::newRow("counts disagree") << with({chunk(1, 2, first), chunk(2, 3, second)}) << none;
        QTest::newRow("sequence 0") << with({chunk(0, 1, wide)}) << none;
        // The profile is sound but describes four channels, and the picture has three. Applied
        // anyway, the transform would read the samples with the wrong pixel size, so the colour
        // spaces must agree first.
        QTest::newRow("CMYK profile on an RGB picture") << tagged(rgb, CmykProfile()) << none;
        QTest::newRow("grey profile on an RGB picture") << tagged(rgb, LinearGreyProfile()) << none;
        JpegRecipe cmyk = Layout(40, 30, 1, 1, 1, 1);
        cmyk.colour = FixtureColour::CmykAdobe;
        QTest::newRow("RGB profile on a CMYK picture") << tagged(cmyk, wide) << none;
        // An untagged picture is not assumed to be sRGB and converted to the display: its numbers
        // reach the screen unchanged.
        QTest::newRow("untagged on a gamma 1.8 display") << rgb << DisplayGamma18Profile();
        QTest::newRow("untagged CMYK on a gamma 1.8 display") << cmyk << DisplayGamma18Profile();
    }
    void iccProfileLeftAlone() {
        QFETCH(JpegRecipe, recipe);
        QFETCH(QByteArray, display);
        TJPEGImage jpeg;
        jpeg.LoadFromData(MakeJpeg(recipe));
        jpeg.SetDisplayProfile(display);
        TBitmap bitmap;
        DrawFitted(jpeg, 150, 97, bitmap);
        JpegRecipe untagged = recipe;
        // Both places are cleared because some rows carry the profile in its own field and others
        // in the segments. The comparison picture is also given no display profile, which is the
        // whole difference in the two untagged rows.
        untagged.iccProfile.clear();
        untagged.segments.clear();
        TJPEGImage plain;
        plain.LoadFromData(MakeJpeg(untagged));
        TBitmap plainBitmap;
        DrawFitted(plain, 150, 97, plainBitmap);
        QCOMPARE(BitmapBytes(bitmap), BitmapBytes(plainBitmap));
    }

    // One transform serves every picture with the same profile on the same display: a slide
    // show of one camera's pictures makes it once.
    void iccTransformReused() {
        JpegRecipe recipe = Layout(61, 37, 2, 2, 1, 1);
        recipe.iccProfile = WideGamutRgbProfile();
        // The extra bytes after the profile make this a pair that no earlier test can have used,
        // so the count does not depend on which tests ran before. An ICC header states the
        // profile's own length, so the colours are unaffected.
        const QByteArray display = DisplayGamma18Profile() + QByteArray("reuse");  // a new pair
        TBitmap bitmap;
        TJPEGImage jpeg;
        // Set once, before the first load, and expected to last through the four loads that
        // follow.
        jpeg.SetDisplayProfile(display);
        const long long before = ColourTransformsMade();
        // Each round loads a new file with the same embedded profile. The transform therefore has
        // to be found by what the profile contains, not by which picture or load it came from.
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            recipe.seed = seed;
            jpeg.LoadFromData(MakeJpeg(recipe));
            DrawFitted(jpeg, 150, 97, bitmap);
        }
        // The counter covers the whole process and may already be above 0, so only the increase is
        // checked: one for four draws.
        QCOMPARE(ColourTransformsMade(), before + 1);
        // Another display profile is another pair, made once too, and its colours are its own.
        const std::vector<std::uint8_t> onFirst = BitmapBytes(bitmap);
        jpeg.SetDisplayProfile(SrgbProfile() + QByteArray("reuse"));
        DrawFitted(jpeg, 150, 97, bitmap);
        QCOMPARE(ColourTransformsMade(), before + 2);
        const std::vector<std::uint8_t> onSecond = BitmapBytes(bitmap);
        // If transforms were looked up by the picture's profile alone, the second display would
        // get the first one's colours and the two bitmaps would be equal.
        QVERIFY(onSecond != onFirst);
        // Drawing again with the second pair finds it ready, so the count stays at two more than
        // before and the pixels are the same.
        DrawFitted(jpeg, 150, 97, bitmap);
        QCOMPARE(ColourTransformsMade(), before + 2);
        QCOMPARE(BitmapBytes(bitmap), onSecond);
    }

    // A load reads the tags once: the picture reports its orientation and the profile it embeds,
    // draws as a decode that reads the file's tags itself, and gives both up with its bytes.
    void loadReportsTags_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("transposed");
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<bool>("flipped");
        QTest::addColumn<QByteArray>("profile");
        const JpegRecipe plain = Layout(61, 37, 2, 2, 1, 1);
        const QByteArray wide = WideGamutRgbProfile();
        const QByteArray none;
        // Orientation 0 here means no EXIF segment at all, not a tag with the value 0. Any other
        // number is written into a tag as it is, including 9, which is out of range.
        auto tagged = [&](int orientation, const QByteArray& profile) {
            JpegRecipe recipe = orientation == 0 ? plain : WithOrientation(plain, orientation);
            recipe.iccProfile = profile;
            return MakeJpeg(recipe);
        };
        auto chunk = [](int sequence, int count, const QByteArray& bytes) {
            return JpegRecipe::Segment{
                0xE2, QByteArray("ICC_PROFILE", 12) + char(sequence) + char(count) + bytes};
        };
        auto with = [&](std::initializer_list<JpegRecipe::Segment> segments) {
            JpegRecipe recipe = plain;
            recipe.segments = segments;
            return MakeJpeg(recipe);
        };
        const QByteArray first = wide.left(wide.size() / 2);
        const QByteArray second = wide.mid(wide.size() / 2);
        QTest::newRow("untagged") << tagged(0, none) << false << false << false << none;
        // An empty file is a valid load that leaves no picture: no error, size 0 and no tags.
        QTest::newRow("empty file") << QByteArray() << false << false << false << none;
        struct Turn {
            int value;
            bool transposed, mirrored, flipped;
        };
        // The last two flags speak of the stored picture: mirrored reverses its columns, flipped
        // its rows. Orientation 6 on a stored 61 x 37 gives 37 x 61, and its top left pixel is the
        // stored one at x 0, y 36: sides swapped, rows reversed. Orientation 8 starts from x 60, y
        // 0 instead: sides swapped, columns reversed.
        const Turn turns[] = {{1, false, false, false}, {2, false, true, false},
                              {3, false, true, true},   {4, false, false, true},
                              {5, true, false, false},  {6, true, false, true},
                              {7, true, true, true},    {8, true, true, false}};
        for (const Turn& turn : turns) {
            QTest::addRow("orientation %d", turn.value)
                << tagged(turn.value, none) << turn.transposed << turn.mirrored << turn.flipped
                << none;
        }
        QTest::newRow("orientation 9") << tagged(9, none) << false << false << false << none;
        ExifRecipe cut;
        cut.orientation = 6;
        cut.cutTo = 30;
        JpegRecipe cutExif = plain;
        cutExif.segments.push_back({0xE1, ExifPayload(cut)});
        QTest::newRow("EXIF cut inside IFD0")
            << MakeJpeg(cutExif) << false << false << false << none;
        QTest::newRow("wide-gamut profile") << tagged(0, wide) << false << false << false << wide;
        QTest::newRow("wide-gamut profile, orientation 6")
            << tagged(6, wide) << true << false << true << wide;
        // The reported profile is the joined data of both chunks, equal to the profile embedded in
        // one piece.
        QTest::newRow("wide-gamut profile in two chunks")
            << with({chunk(1, 2, first), chunk(2, 2, second)}) << false << false << false << wide;
        // A set of chunks that cannot be used is reported as no profile, not as the part that was
        // found.
        QTest::newRow("broken profile: second of two chunks missing")
            << with({chunk(1, 2, first)}) << false << false << false << none;
        QTest::newRow("broken profile: counts disagree")
            << with({chunk(1, 2, first), chunk(2, 3, second)}) << false << false << false << none;
        QTest::newRow("broken profile: a chunk twice")
            << with({chunk(1, 2, first), chunk(1, 2, first), chunk(2, 2, second)}) << false << false
            << false << none;
    }
    void loadReportsTags() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, transposed);
        QFETCH(bool, mirrored);
        QFETCH(bool, flipped);
        QFETCH(QByteArray, profile);
        const TOrientation orientation{transposed, mirrored, flipped};
        const std::vector<std::uint8_t> embedded(profile.begin(), profile.end());
        // Loaded over a picture with tags of its own, which must not linger.
        JpegRecipe before = WithOrientation(Layout(40, 30, 2, 2, 1, 1), 8);
        before.iccProfile = WideGamutRgbProfile();
        TJPEGImage jpeg;
        jpeg.LoadFromData(MakeJpeg(before));
        jpeg.LoadFromData(bytes);
        QVERIFY(jpeg.Orientation() == orientation);
        QVERIFY(jpeg.EmbeddedProfile() == embedded);
        // The picture's own count of what it holds must cover the file and the extracted profile.
        // It is a lower bound, since the object may hold more.
        QVERIFY(jpeg.DataBytes() >= std::size_t(bytes.size()) + embedded.size());

        // False only for the empty file, which has nothing to decode.
        if (jpeg.Width() > 0) {
            // Drawn as a decode that reads the file's tags itself draws it.
            jpeg.SetDisplayProfile(DisplayGamma18Profile());
            TBitmap drawn;
            DrawFitted(jpeg, 150, 97, drawn);
            TBitmap reference;
            // The low-level decode draws into a bitmap that already has its size, so the reference
            // is sized first, to match what DrawFitted chose.
            reference.SetSize(drawn.Width(), drawn.Height());
            DecodeJpegStretched(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                std::size_t(bytes.size()), reference,
                                Rect(0, 0, drawn.Width(), drawn.Height()), DisplayGamma18Profile());
            QCOMPARE(BitmapBytes(drawn), BitmapBytes(reference));
            QImage screen;
            // The screen image has the upright size, like Width and Height, and not the stored
            // one.
            jpeg.ToScreenImage(screen);
            QCOMPARE(screen.size(), QSize(jpeg.Width(), jpeg.Height()));
        }

        // Taken last, because it hands the bytes back and empties the picture; the checks above
        // still need them. The bytes come back unchanged, and size, orientation and profile are
        // all reset with them.
        const QByteArray taken = jpeg.TakeData();
        QCOMPARE(taken, bytes);
        QVERIFY(jpeg.Orientation() == TOrientation{});
        QVERIFY(jpeg.EmbeddedProfile().empty());
        QCOMPARE(jpeg.Width(), 0);
        QCOMPARE(jpeg.Height(), 0);
    }

    void headerGivesSize() {
        TJPEGImage jpeg;
        jpeg.LoadFromData(MakeJpeg(Layout(123, 45, 2, 2, 1, 1)));
        // The size is known straight after the load, with nothing drawn yet. Loading empty data
        // afterwards sets it back to 0, so the old size does not survive.
        QCOMPARE(jpeg.Width(), 123);
        QCOMPARE(jpeg.Height(), 45);
        jpeg.LoadFromData(QByteArray());
        QCOMPARE(jpeg.Width(), 0);
        QCOMPARE(jpeg.Height(), 0);
    }

    // Files that fail when loaded (the header) with "JPEG error #n".
    void badHeaders_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = MakeJpeg(Layout(64, 48, 2, 2, 1, 1));
        QTest::newRow("garbage") << QByteArray("this is not a picture at all");
        // 16 bytes are the 8-byte PNG signature, a 4-byte chunk length and the 4-letter chunk
        // name. The length is explicit because the data contains zero bytes.
        QTest::newRow("png named jpg") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        // The two bytes are the start-of-image marker, so this one passes for a JPEG at first and
        // then ends before any header.
        QTest::newRow("soi only") << QByteArray("\xff\xd8", 2);
        QTest::newRow("cut inside header") << good.left(100);
    }
    void badHeaders() {
        QFETCH(QByteArray, bytes);
        TJPEGImage jpeg;
        // Only EJPEG is caught: an error of another type leaves the slot and fails the test, as
        // does a load that returns normally.
        try {
            jpeg.LoadFromData(bytes);
            QFAIL("no error raised");
        } catch (const EJPEG& error) {
            QVERIFY(error.Code() > 0);
            QCOMPARE(error.Message(), QStringLiteral("JPEG error #%1").arg(error.Code()));
        }
    }

    // What a decode allocates, known from the header before anything is allocated: a
    // progressive picture keeps all its coefficients (128 bytes a block, whole MCUs) and a few
    // rows (within a tenth more), a baseline one only the rows; a draw adds its bitmap's rows.
    void decoderMemoryFromHeader_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("atLeast");
        QTest::addColumn<qint64>("atMost");
        JpegRecipe progressive = Layout(1600, 1200, 2, 2, 1, 1);
        progressive.progressive = true;
        // 12000 x 8000 is 750 x 500 MCUs of 16 x 16. Each has four luma and two chroma blocks, so
        // 375,000 * 6 * 128 bytes = 288,000,000. The upper bound is that plus a tenth.
        QTest::newRow("96 MP progressive 4:2:0, header only: its 288 MB of coefficients")
            << ProgressiveHeaderOnly(12000, 8000) << qint64{288000000} << qint64{316800000};
        QTest::newRow("1600 x 1200 progressive 4:2:0")
            << MakeJpeg(progressive) << qint64{5760000} << qint64{6336000};
        // Sides are rounded up to whole MCUs: 1001 and 999 both need 63, so 63 * 63 * 6 * 128 =
        // 3,048,192 bytes. Dividing the plain pixel count instead would come out too low.
        QTest::newRow("1001 x 999 progressive 4:2:0: partial blocks")
            << ProgressiveHeaderOnly(1001, 999) << qint64{3048192} << qint64{3353011};
        // Up to 1 MiB is allowed, while the whole decoded picture would take 1600 * 1200 * 3 =
        // 5,760,000 bytes. A decoder that kept the full picture would therefore fail this row.
        QTest::newRow("1600 x 1200 baseline 4:2:0: a few rows")
            << MakeJpeg(Layout(1600, 1200, 2, 2, 1, 1)) << qint64{1} << qint64{1 << 20};
    }
    void decoderMemoryFromHeader() {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, atLeast);
        QFETCH(qint64, atMost);
        TJPEGImage jpeg;
        jpeg.LoadFromData(bytes);
        const auto decoder = static_cast<qint64>(jpeg.DecoderBytes());
        QVERIFY2(decoder >= atLeast && decoder <= atMost, qPrintable(QString::number(decoder)));
        // A 1366 x 768 bitmap: rows of 4,100 bytes (three a pixel, whole words).
        QCOMPARE(static_cast<qint64>(DrawBytes(jpeg, Rect(0, 0, 1366, 768))),
                 decoder + qint64{4100} * 768);
        // With its bytes gone the picture needs no decoder, so the estimate falls to 0 instead of
        // keeping the last header's figure.
        jpeg.TakeData();
        QCOMPARE(jpeg.DecoderBytes(), std::uint64_t{0});
    }

    // Headers the viewer must refuse (support/HostileHeaders.h): those without a size or with
    // one beyond every bound fail as they load; the others report their size and fail in the
    // decode, before it allocates what they ask for, leaving no pixels of what the bitmap's
    // storage held before (another picture, in another row layout): what was not drawn is black.
    void hostileHeaders_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("error");
        for (const HostileHeader& header : HostileHeaders()) {
            QTest::newRow(header.name)
                << header.bytes << header.loads << header.width << header.error;
        }
    }
    void hostileHeaders() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, loads);
        QFETCH(int, width);
        QFETCH(QString, error);
        QVERIFY(!bytes.isEmpty());
        // Bounded, and never 0, which libjpeg takes for no bound at all.
        QVERIFY(DecoderMemoryLimit() >= 1 && DecoderMemoryLimit() <= kDecoderMemoryCeiling);
        TJPEGImage jpeg;
        if (!loads) {
            // Headers refused at load must raise the numbered JPEG error. The slot then returns,
            // as there is no picture to draw.
            try {
                jpeg.LoadFromData(bytes);
                QFAIL("no error raised");
            } catch (const EJPEG& raised) {
                QVERIFY(raised.Code() > 0);
                QCOMPARE(raised.Message(), QStringLiteral("JPEG error #%1").arg(raised.Code()));
            }
            return;
        }
        jpeg.LoadFromData(bytes);
        QCOMPARE(jpeg.Width(), width);
        TBitmap bitmap;
        // Fills the bitmap with another picture first. A fresh bitmap might be black by chance,
        // and the check at the end would then prove nothing.
        DrawLikeDisplay(MakeJpeg(Layout(400, 300, 2, 2, 1, 1)), 400, 300, bitmap);
        try {
            DrawPicture(jpeg, Rect(0, 0, 320, 30), bitmap);
            QFAIL("no error raised");
        } catch (const Exception& raised) {
            // The base type is caught here, since a refusal during the draw may be something other
            // than a JPEG error. The table says which text the message must contain.
            QVERIFY2(raised.Message().contains(error), qPrintable(raised.Message()));
        }
        // The bitmap already has its new size when the decode fails, so it stays usable: 320 x 30,
        // and black all over.
        QCOMPARE(bitmap.Width(), 320);
        QCOMPARE(bitmap.Height(), 30);
        const std::vector<std::uint8_t> pixels = BitmapBytes(bitmap);
        QVERIFY(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b == 0; }));
    }

    // A real progressive picture cut to a tenth of its length shows what a full decode of the
    // same bytes gives, sampled the same way.
    void cutProgressiveShowsWhatDecodes() {
        JpegRecipe recipe = Layout(400, 300, 2, 2, 1, 1);
        recipe.progressive = true;
        const QByteArray whole = MakeJpeg(recipe);
        const QByteArray cut = whole.left(whole.size() / 10);
        DecodedPicture full;
        DecodedPicture damaged;
        QVERIFY(ReferenceDecode(whole, full));
        QVERIFY(ReferenceDecode(cut, damaged));
        // If the cut made no difference, comparing with the damaged decode would be the same as
        // comparing with the whole picture.
        QVERIFY(damaged.bgr != full.bgr);  // the cut shows
        TBitmap bitmap;
        // 300 rows onto 30 uses one row in ten, so the draw has many rows to pass over while it
        // works on incomplete data.
        DrawLikeDisplay(cut, 320, 30, bitmap);
        const std::vector<std::uint8_t> expected = SampleNearest(damaged, 320, 30);
        const std::vector<std::uint8_t> actual = BitmapBytes(bitmap);
        QVERIFY2(actual == expected, qPrintable(FirstDifference(actual, expected, 320)));
    }

    // Each input that once made the display hang or crash, kept from fuzzing.
    void fuzzRegressions_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("shows");
        // Most hung or crashed in pictures the viewer must refuse; some were sound pictures on
        // which the viewer's use of the decoder hung, and they show.
        const QStringList sound = {
            QStringLiteral("timeout_skip_near_imcu_row_end_vsampling_4.jpg")};
        const QDir folder(QStringLiteral(LUMOSKOP_SOURCE_DIR "/fuzz/regressions"));
        // The folder is read at run time, so a file placed there becomes a row without a code
        // change. It is expected to fail with an exception unless its name is in the list of sound
        // ones.
        for (const QString& name : folder.entryList(QDir::Files)) {
            QTest::newRow(qPrintable(name)) << folder.filePath(name) << sound.contains(name);
        }
    }
    void fuzzRegressions() {
        QFETCH(QString, path);
        QFETCH(bool, shows);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        TBitmap bitmap;
        // Stays false if no exception is raised. A hang or crash never gets as far as the
        // comparison, so it ends the run instead of this one row.
        bool failedCleanly = false;
        try {
            TJPEGImage jpeg;
            jpeg.LoadFromData(file.readAll());
            bitmap.SetSize(320, 240);
            // Load and draw share one try block, because a file may be refused at either step. The
            // draw stretches to 320 x 240 whatever the picture's shape.
            bitmap.Canvas().StretchDraw(Rect(0, 0, 320, 240), jpeg);
        } catch (const Exception&) {
            failedCleanly = true;
        }
        // Works in both directions: a sound file must not raise, and a file that is to be refused
        // must not draw quietly either.
        QCOMPARE(!failedCleanly, shows);
    }

    void bigPictureWithLittleDataStillShows() {
        // 20 megapixels of one colour compress to a few kilobytes per megapixel: shown.
        JpegRecipe recipe = Layout(5000, 4000, 2, 2, 1, 1);
        recipe.flat = true;
        recipe.flatValue[0] = 200;
        const QByteArray bytes = MakeJpeg(recipe);
        TBitmap bitmap;
        DrawLikeDisplay(bytes, 100, 80, bitmap);
        // Row 40 is the middle one of 80, and byte 2 is red, as pixels are stored blue, green,
        // red. An undrawn, black bitmap would give 0; the wide margin below the expected level
        // leaves room for colour conversion.
        QVERIFY(bitmap.ScanLine(40)[2] > 150);
    }

    void truncatedDataShowsWhatDecodes_data() {
        QTest::addColumn<int>("cutFromEnd");    // bytes cut off; 0 means half the file
        QTest::addColumn<int>("wholeAtLeast");  // rows the cut must leave whole
        // Half the data covers roughly half of the 256 rows. Asking for only 96 leaves 32 rows of
        // room, two MCU rows of 16, for parts of the picture that compress less well.
        QTest::newRow("middle of the scan") << 0 << 96;
        // The end marker is exactly two bytes long, so all the picture data is still there and all
        // 256 rows must come out whole.
        QTest::newRow("before the end marker") << 2 << 256;
    }
    void truncatedDataShowsWhatDecodes() {
        // A cut file is a warning, not an error: the rows the cut leaves whole are the picture's,
        // and every row is what a full decode of the same bytes gives.
        QFETCH(int, cutFromEnd);
        QFETCH(int, wholeAtLeast);
        const JpegRecipe recipe = Layout(256, 256, 2, 2, 1, 1);
        const QByteArray good = MakeJpeg(recipe);
        const QByteArray cut =
            good.left(cutFromEnd == 0 ? good.size() / 2 : good.size() - cutFromEnd);
        DecodedPicture full;
        DecodedPicture damaged;
        QVERIFY(ReferenceDecode(good, full));
        QVERIFY(ReferenceDecode(cut, damaged));
        constexpr std::size_t kRowBytes = std::size_t{256} * 3;
        int whole = 0;
        // Counts the leading rows that the cut left identical and stops at the first that differs.
        // The row limit is tested before the comparison, so an undamaged picture does not read
        // past the end.
        while (whole < 256 && std::memcmp(damaged.bgr.data() + whole * kRowBytes,
                                          full.bgr.data() + whole * kRowBytes, kRowBytes) == 0) {
            ++whole;
        }
        QVERIFY2(whole >= wholeAtLeast, qPrintable(QString::number(whole)));
        TBitmap bitmap;
        DrawLikeDisplay(cut, 256, 256, bitmap);
        for (int y = 0; y < 256; ++y) {
            // The target has the picture's own size, so bitmap row y is picture row y. For rows
            // below the count both decodes hold the same bytes; after it, the display must show
            // the same damage as the full decode.
            const DecodedPicture& expected = y < whole ? full : damaged;
            QVERIFY2(std::memcmp(bitmap.ScanLine(y), expected.bgr.data() + y * kRowBytes,
                                 kRowBytes) == 0,
                     qPrintable(QStringLiteral("row %1 of %2 whole").arg(y).arg(whole)));
        }
    }

    void cmykColours_data() {
        QTest::addColumn<int>("colour");
        QTest::addColumn<QByteArray>("stored");
        // Red: no cyan, full magenta and yellow, no black.
        QTest::newRow("plain cmyk")
            << int(FixtureColour::Cmyk) << QByteArray("\x00\xff\xff\x00", 4);
        QTest::newRow("adobe inverted")
            << int(FixtureColour::CmykAdobe) << QByteArray("\xff\x00\x00\xff", 4);
        // The same four bytes and the same expected red as in the Adobe row, but through the extra
        // YCC step, which has to be undone before the inks become RGB.
        QTest::newRow("ycck") << int(FixtureColour::Ycck) << QByteArray("\xff\x00\x00\xff", 4);
    }
    void cmykColours() {
        QFETCH(int, colour);
        QFETCH(QByteArray, stored);
        JpegRecipe recipe = Layout(32, 32, 1, 1, 1, 1);
        recipe.colour = static_cast<FixtureColour>(colour);
        recipe.flat = true;
        // One byte for each of the four inks, so each stored value in the table has to be exactly
        // four bytes long.
        std::memcpy(recipe.flatValue, stored.constData(), 4);
        TBitmap bitmap;
        DrawLikeDisplay(MakeJpeg(recipe), 8, 8, bitmap);
        // Pixel 4 of row 4, near the middle of the 8 x 8 result, starts at byte 12 and holds blue,
        // green, red. The limits of 16 and 240 allow for rounding in compression and conversion.
        const std::uint8_t* pixel = bitmap.ScanLine(4) + std::ptrdiff_t{3} * 4;
        QVERIFY2(
            pixel[0] < 16 && pixel[1] < 16 && pixel[2] > 240,
            qPrintable(QStringLiteral("B %1 G %2 R %3").arg(pixel[0]).arg(pixel[1]).arg(pixel[2])));
    }

    // A decode ahead that is no longer wanted stops at its next row or scan; a thread whose stop
    // was not requested decodes to the end.
    void abandonedDecodeStops_data() {
        QTest::addColumn<bool>("progressive");
        QTest::newRow("baseline") << false;
        QTest::newRow("progressive") << true;
    }
    void abandonedDecodeStops() {
        QFETCH(bool, progressive);
        JpegRecipe recipe = Layout(256, 256, 2, 2, 1, 1);
        recipe.progressive = progressive;
        const QByteArray bytes = MakeJpeg(recipe);
        std::stop_source abandon;
        // The stop is requested before the decode begins, so the result does not depend on timing:
        // the first check for it must end the decode.
        abandon.request_stop();
        SetThreadStopToken(abandon.get_token());
        TBitmap bitmap;
        // Stopping has an exception type of its own, so a caller can tell an unwanted decode from
        // a bad file.
        QVERIFY_THROWS_EXCEPTION(DecodeAbandoned, DrawLikeDisplay(bytes, 256, 256, bitmap));
        // A source whose stop is never requested. The same bytes are then drawn into the same
        // bitmap, which must end up complete in spite of the abandoned attempt.
        const std::stop_source wanted;
        SetThreadStopToken(wanted.get_token());
        DrawLikeDisplay(bytes, 256, 256, bitmap);  // the request, not the picture, stopped it
        // The token belongs to the thread and not to one decode, so it is cleared here before
        // later tests run on this thread.
        SetThreadStopToken({});
        DecodedPicture full;
        QVERIFY(ReferenceDecode(bytes, full));
        QCOMPARE(BitmapBytes(bitmap), full.bgr);
    }

    void greyShowsGrey() {
        JpegRecipe recipe = Layout(40, 40, 1, 1, 1, 1);
        recipe.colour = FixtureColour::Grey;
        TBitmap bitmap;
        DrawLikeDisplay(MakeJpeg(recipe), 20, 20, bitmap);
        for (int y = 0; y < 20; ++y) {
            const std::uint8_t* row = bitmap.ScanLine(y);
            for (std::ptrdiff_t x = 0; x < 20; ++x) {
                // Grey has a single channel that must be copied into all three bytes of a pixel.
                // Equality is checked here, not the level itself.
                QVERIFY(row[3 * x] == row[3 * x + 1] && row[3 * x + 1] == row[3 * x + 2]);
            }
        }
    }

  private:
    // Created in initTestCase rather than with the test object, so it is null outside the run of
    // the tests.
    std::unique_ptr<TestApplication> app_;
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated
// meta-object code has to be included after it, or the program does not link.
QTEST_MAIN(TestJpeg)
#include "tst_jpeg.moc"
