// Real pictures (tests/pictures, with their origins in its README): each shows exactly as
// libjpeg's own full decode of the file, turned as its EXIF Orientation tag says, at its own
// size and enlarged twofold by the fit rule; damaged ones show or fail as that decode does, with
// the same message code; the arithmetic-coded picture shows and the one of 12-bit samples fails,
// as libjpeg says. The decode, the reading of the tag and the sampling here are the test's own.
#include "platform/base/FitRule.h"
#include "platform/base/Graphics.h"
#include "platform/pictures/Jpeg.h"
#include "platform/pictures/PictureDraw.h"
#include "platform/system/Errors.h"
#include "support/JpegFixtures.h"
#include "support/TestSupport.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include <QtTest>

namespace {

QByteArray Picture(const char* name) {
    QFile file(QStringLiteral(LUMOSKOP_SOURCE_DIR "/tests/pictures/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What libjpeg makes of a file: the picture in red, green, blue, or the code of its error.
struct Decoded {
    bool ok = false;
    int errorCode = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

struct ErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void LeaveDecode(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1);
}

void IgnoreWarning(j_common_ptr, int) {}

// libjpeg's defaults throughout, warnings passed over as its own tools do; the rows land in
// out, sized from the header.
void RunDecode(const QByteArray* bytes, Decoded* out) {
    jpeg_decompress_struct info;
    ErrorExit error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = LeaveDecode;
    error.manager.emit_message = IgnoreWarning;
    if (setjmp(error.jump)) {
        out->errorCode = error.manager.msg_code;
        jpeg_destroy_decompress(&info);
        return;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes->constData()),
                 static_cast<unsigned long>(bytes->size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out->width = static_cast<int>(info.output_width);
    out->height = static_cast<int>(info.output_height);
    out->rgb.resize(static_cast<std::size_t>(out->width) * 3 *
                    static_cast<std::size_t>(out->height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out->rgb.data() + std::size_t{3} * out->width * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    out->ok = true;
}

Decoded LibjpegDecode(const QByteArray& bytes) {
    Decoded out;
    RunDecode(&bytes, &out);
    return out;
}

// Where the Orientation value of IFD0 lies in the file, and the value: read from the one APP1
// segment that starts "Exif\0\0" (none or two: no value), entry 0x0112 of type SHORT and count 1
// inside the segment. Offset -1 and value 0 when there is none.
struct OrientationTag {
    qsizetype offset = -1;
    int value = 0;
    bool bigEndian = false;
};

OrientationTag FindOrientation(const QByteArray& file) {
    const auto byte = [&file](qsizetype at) { return static_cast<unsigned char>(file[at]); };
    OrientationTag found;
    int exifSegments = 0;
    qsizetype at = 2;
    while (at + 4 <= file.size() && byte(at) == 0xFF) {
        const int marker = byte(at + 1);
        const qsizetype length = byte(at + 2) << 8 | byte(at + 3);
        if (marker == 0xDA || at + 2 + length > file.size()) {
            break;
        }
        const qsizetype payload = at + 4;
        const qsizetype end = at + 2 + length;
        if (marker == 0xE1 && file.mid(payload, 6) == QByteArray("Exif\0\0", 6)) {
            ++exifSegments;
            const qsizetype tiff = payload + 6;
            const bool big = file.mid(tiff, 2) == "MM";
            const auto u16 = [&](qsizetype p) {
                return big ? (byte(p) << 8 | byte(p + 1)) : (byte(p + 1) << 8 | byte(p));
            };
            const auto u32 = [&](qsizetype p) {
                return big ? (qsizetype{u16(p)} << 16 | u16(p + 2))
                           : (qsizetype{u16(p + 2)} << 16 | u16(p));
            };
            if ((big || file.mid(tiff, 2) == "II") && tiff + 8 <= end && u16(tiff + 2) == 42) {
                const qsizetype ifd = tiff + u32(tiff + 4);
                const int entries = ifd + 2 <= end ? u16(ifd) : 0;
                for (int i = 0; i < entries && ifd + 2 + 12 * (qsizetype{i} + 1) <= end; ++i) {
                    const qsizetype entry = ifd + 2 + 12 * qsizetype{i};
                    if (u16(entry) == 0x0112 && u16(entry + 2) == 3 && u32(entry + 4) == 1) {
                        found = {entry + 8, u16(entry + 8), big};
                    }
                }
            }
        }
        at = end;
    }
    if (exifSegments != 1 || found.value < 1 || found.value > 8) {
        return {};
    }
    return found;
}

// The file with its Orientation value replaced.
QByteArray WithOrientationValue(QByteArray file, int value) {
    const OrientationTag tag = FindOrientation(file);
    if (tag.offset < 0) {
        return {};
    }
    file[tag.offset + (tag.bigEndian ? 0 : 1)] = 0;
    file[tag.offset + (tag.bigEndian ? 1 : 0)] = static_cast<char>(value);
    return file;
}

// The decoded picture upright, in the bitmap's order (blue, green, red).
DecodedPicture Upright(const Decoded& decoded, int orientation) {
    DecodedPicture stored;
    stored.width = decoded.width;
    stored.height = decoded.height;
    stored.bgr.resize(decoded.rgb.size());
    for (std::size_t i = 0; i < decoded.rgb.size(); i += 3) {
        stored.bgr[i] = decoded.rgb[i + 2];
        stored.bgr[i + 1] = decoded.rgb[i + 1];
        stored.bgr[i + 2] = decoded.rgb[i];
    }
    return Oriented(stored, orientation);
}

// Every pixel twice as wide and twice as tall.
std::vector<std::uint8_t> Doubled(const DecodedPicture& picture) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < 2 * picture.height; ++y) {
        for (int x = 0; x < 2 * picture.width; ++x) {
            const std::size_t from = (static_cast<std::size_t>(y / 2) * picture.width + x / 2) * 3;
            out.insert(out.end(), picture.bgr.begin() + static_cast<std::ptrdiff_t>(from),
                       picture.bgr.begin() + static_cast<std::ptrdiff_t>(from + 3));
        }
    }
    return out;
}

QString WhereTheyPart(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                      int width) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            const auto pixel = static_cast<int>(i / 3);
            return QStringLiteral("first difference at x %1, y %2")
                .arg(pixel % width)
                .arg(pixel / width);
        }
    }
    return QStringLiteral("sizes %1 and %2").arg(a.size()).arg(b.size());
}

// The viewer's error code for the file, raised at load or in the draw; 0 when it shows.
int ViewerFails(const QByteArray& bytes, int width, int height, TBitmap& bitmap) {
    try {
        TJPEGImage jpeg;
        jpeg.LoadFromData(bytes);
        DrawPicture(jpeg, Rect(0, 0, width, height), bitmap);
    } catch (const EJPEG& error) {
        return error.Code();
    }
    return 0;
}

}  // namespace

class TestRealPictures : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { app_ = std::make_unique<TestApplication>(); }
    void cleanupTestCase() { app_.reset(); }

    void showsAsLibjpegDecodes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("libjpegShows");  // what libjpeg makes of it, as a check of the row
        for (const char* name :
             {"Canon_40D.jpg", "Canon_40D_photoshop_import.jpg", "Canon_DIGITAL_IXUS_400.jpg",
              "Fujifilm_FinePix_E500.jpg", "Nikon_D70.jpg", "Panasonic_DMC-FZ30.jpg",
              "invalid_image01713.jpg", "invalid_image02206.jpg", "libjpeg-turbo_testorig.jpg",
              "libjpeg-turbo_testimgari.jpg"}) {
            QTest::newRow(name) << Picture(name) << true;
        }
        QTest::newRow("libjpeg-turbo_monkey12.jpg (12-bit)")
            << Picture("libjpeg-turbo_monkey12.jpg") << false;
        // The cameras' pictures as if held otherwise: their Orientation value changed in place,
        // the maker notes, thumbnail and profile around it as the camera wrote them.
        for (int value = 2; value <= 8; ++value) {
            QTest::addRow("Canon_40D.jpg, little-endian, Orientation %d", value)
                << WithOrientationValue(Picture("Canon_40D.jpg"), value) << true;
        }
        for (int value : {3, 6, 8}) {
            QTest::addRow("Canon_40D_photoshop_import.jpg, big-endian, Orientation %d", value)
                << WithOrientationValue(Picture("Canon_40D_photoshop_import.jpg"), value) << true;
        }
        // Damaged as files get damaged: cut short at several places, a run of bytes overwritten
        // in the middle of the picture's data.
        const QByteArray nikon = Picture("Nikon_D70.jpg");
        const QByteArray testorig = Picture("libjpeg-turbo_testorig.jpg");
        const qsizetype scan = testorig.indexOf("\xff\xda");
        // The picture's own scan is the last one: the thumbnail in its EXIF data has its own.
        QTest::newRow("Nikon_D70.jpg cut in the middle of its data")
            << nikon.left((nikon.lastIndexOf("\xff\xda") + nikon.size()) / 2) << true;
        QTest::newRow("testorig cut after its scan header") << testorig.left(scan + 20) << true;
        QTest::newRow("testorig without its end marker")
            << testorig.left(testorig.size() - 2) << true;
        QTest::newRow("testorig cut inside its header") << testorig.left(scan / 2) << false;
        QByteArray overwritten = testorig;
        for (qsizetype i = 0; i < 64; ++i) {
            overwritten[(scan + testorig.size()) / 2 + i] = static_cast<char>(0x5A ^ i);
        }
        QTest::newRow("testorig overwritten mid-scan") << overwritten << true;
        QTest::newRow("arithmetic-coded, cut to half")
            << Picture("libjpeg-turbo_testimgari.jpg")
                   .left(Picture("libjpeg-turbo_testimgari.jpg").size() / 2)
            << true;
    }
    void showsAsLibjpegDecodes() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, libjpegShows);
        QVERIFY(!bytes.isEmpty());
        const Decoded decoded = LibjpegDecode(bytes);
        QCOMPARE(decoded.ok, libjpegShows);
        TBitmap bitmap;
        if (!decoded.ok) {
            QVERIFY(decoded.errorCode > 0);
            QCOMPARE(ViewerFails(bytes, 100, 100, bitmap), decoded.errorCode);
            return;
        }
        const DecodedPicture upright = Upright(decoded, std::max(1, FindOrientation(bytes).value));
        // At its own size: pixel for pixel.
        QCOMPARE(ViewerFails(bytes, upright.width, upright.height, bitmap), 0);
        std::vector<std::uint8_t> shown = BitmapBytes(bitmap);
        QVERIFY2(shown == upright.bgr,
                 qPrintable(WhereTheyPart(shown, upright.bgr, upright.width)));
        // Fitted into a client area twice its size each way: each pixel shown as two by two.
        TJPEGImage jpeg;
        jpeg.LoadFromData(bytes);
        QCOMPARE(jpeg.Width(), upright.width);
        QCOMPARE(jpeg.Height(), upright.height);
        DrawFitted(jpeg, 2 * upright.width, 2 * upright.height, bitmap);
        QCOMPARE(QSize(bitmap.Width(), bitmap.Height()),
                 QSize(2 * upright.width, 2 * upright.height));
        shown = BitmapBytes(bitmap);
        const std::vector<std::uint8_t> doubled = Doubled(upright);
        QVERIFY2(shown == doubled, qPrintable(WhereTheyPart(shown, doubled, 2 * upright.width)));
    }

  private:
    std::unique_ptr<TestApplication> app_;
};

QTEST_MAIN(TestRealPictures)
#include "tst_realpictures.moc"
