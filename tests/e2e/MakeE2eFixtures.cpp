// Writes the end-to-end test's folder into the folder given as the first argument: four pictures
// (one with a camera's upper-case extension) among the clutter of a user's folder.
// With two more folders, writes into the second a portrait picture stored landscape with EXIF
// Orientation 6 and a flat picture tagged with a wide-gamut profile, and into the third what the
// test judges them by: the stored quadrants' colours, the display profile to set on the root
// window, and the tagged picture's colour as decoded and as Little CMS converts it for sRGB and
// for that display.
// With a fourth folder and a width, writes into it a checkerboard of one-pixel black and white
// squares that wide and half as tall, among the same clutter; with --schach FOLDER WIDTH HEIGHT
// only such a checkerboard of that size.
// With --langsam FOLDER, writes the slow drive's folder (tests/e2e/run_slow_drive.sh): four small
// pictures (one .JPG, one with spaces, an umlaut and brackets in its name) and, sorted after
// them, two camera-sized ones of 4000 x 3000 (about 4 MB each: fine noise keeps them from
// compressing small), among the same clutter; prints the pictures' names in the list's order.
// With --gross FOLDER COUNT, writes COUNT progressive 4:2:0 pictures of 12000 x 8000 (96
// megapixels, whose decode keeps some 288 MB of coefficients; one picture, copied under each
// name, some of them .JPG) among the same clutter; prints the names in the list's order.
#include "support/IccProfiles.h"
#include "support/JpegFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <lcms2.h>

namespace {

// The stored quadrants' colours (R, G, B): top left, top right, bottom left, bottom right. Far
// apart in every pair, so that none lies within another's measuring tolerance.
constexpr std::uint8_t kQuadrants[4][3] = {
    {210, 40, 40}, {40, 170, 60}, {40, 70, 200}, {230, 200, 50}};

// The tagged picture's flat colour as stored (R, G, B): a dusty rose inside sRGB's gamut (no
// channel clipped), which the wide gamut's conversion and the display's gamma both move visibly.
constexpr std::uint8_t kTaggedColour[3] = {160, 110, 120};

// A width x height picture of four flat quadrants with an APP1 segment. Without chroma
// subsampling and with each half a whole number of 8 x 8 blocks (width and height multiples of
// 16), every block is one colour: the decoded quadrants are flat right up to their edges.
QByteArray QuadrantJpeg(int width, int height, const QByteArray& app1) {
    JpegRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.lumaH = recipe.lumaV = 1;
    recipe.segments.push_back({0xE1, app1});
    recipe.pixel = [width, height](int x, int y, std::uint8_t* out) {
        const std::uint8_t* colour =
            kQuadrants[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
        std::copy(colour, colour + 3, out);
    };
    return MakeJpeg(recipe);
}

// One blue-green-red pixel converted as the viewer converts a tagged picture: perceptual intent,
// from the embedded profile to the target (sRGB when target is empty). False when Little CMS
// cannot make the transform.
bool Converted(const QByteArray& embedded, const QByteArray& target, const std::uint8_t in[3],
               std::uint8_t out[3]) {
    cmsHPROFILE source =
        cmsOpenProfileFromMem(embedded.constData(), static_cast<cmsUInt32Number>(embedded.size()));
    cmsHPROFILE display = target.isEmpty()
                              ? cmsCreate_sRGBProfile()
                              : cmsOpenProfileFromMem(target.constData(),
                                                      static_cast<cmsUInt32Number>(target.size()));
    cmsHTRANSFORM transform = source != nullptr && display != nullptr
                                  ? cmsCreateTransform(source, TYPE_BGR_8, display, TYPE_BGR_8,
                                                       INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE)
                                  : nullptr;
    if (transform != nullptr) {
        cmsDoTransform(transform, in, out, 1);
        cmsDeleteTransform(transform);
    }
    if (source != nullptr) {
        cmsCloseProfile(source);
    }
    if (display != nullptr) {
        cmsCloseProfile(display);
    }
    return transform != nullptr;
}

// "R G B" of a blue-green-red pixel, one line.
QByteArray RgbLine(const std::uint8_t bgr[3]) {
    return QByteArray::number(bgr[2]) + ' ' + QByteArray::number(bgr[1]) + ' ' +
           QByteArray::number(bgr[0]) + '\n';
}

bool WriteFirstFolder(const QDir& folder) {
    // Zug.JPG is one flat colour (R 20, G 160, B 60), so the test can measure it on screen.
    const struct {
        const char* name;
        int width;
        int height;
        bool flat;
    } pictures[] = {{"anker.jpg", 1200, 800, false},
                    {"boot.jpg", 640, 960, false},
                    {"hafen.jpg", 2000, 1000, false},
                    {"Zug.JPG", 2400, 1000, true}};
    for (const auto& p : pictures) {
        JpegRecipe recipe;
        recipe.width = p.width;
        recipe.height = p.height;
        recipe.flat = p.flat;
        recipe.flatValue[0] = 20;
        recipe.flatValue[1] = 160;
        recipe.flatValue[2] = 60;
        if (!WriteBytes(folder.filePath(QString::fromLatin1(p.name)), MakeJpeg(recipe))) {
            return false;
        }
    }
    return AddFolderClutter(QFile::encodeName(folder.path()));
}

bool WriteSecondFolder(const QDir& folder, const QDir& expected) {
    // hochkant.jpg: stored 1600 x 1200, shown upright as 1200 x 1600.
    ExifRecipe exif;
    exif.orientation = 6;
    if (!WriteBytes(folder.filePath(QStringLiteral("hochkant.jpg")),
                    QuadrantJpeg(1600, 1200, ExifPayload(exif)))) {
        return false;
    }
    QByteArray quadrants;
    for (const auto& colour : kQuadrants) {
        const std::uint8_t bgr[3] = {colour[2], colour[1], colour[0]};
        quadrants += RgbLine(bgr);
    }
    if (!WriteBytes(expected.filePath(QStringLiteral("viertel.txt")), quadrants)) {
        return false;
    }

    // weit.jpg: one flat colour in the wide-gamut profile, 1600 x 600.
    JpegRecipe recipe;
    recipe.width = 1600;
    recipe.height = 600;
    recipe.flat = true;
    for (int c = 0; c < 3; ++c) {
        recipe.flatValue[c] = kTaggedColour[c];
    }
    recipe.iccProfile = WideGamutRgbProfile();
    const QByteArray tagged = MakeJpeg(recipe);
    if (!WriteBytes(folder.filePath(QStringLiteral("weit.jpg")), tagged)) {
        return false;
    }
    // JPEG moves a flat colour by a level or so: the reference is the decoded colour, the same in
    // every pixel, so the expectation holds for the whole picture.
    DecodedPicture decoded;
    if (!ReferenceDecode(tagged, decoded) || decoded.bgr.size() < 3) {
        std::fprintf(stderr, "make_e2e_fixtures: weit.jpg nicht lesbar\n");
        return false;
    }
    const std::uint8_t* centre =
        &decoded.bgr[(static_cast<std::size_t>(decoded.height / 2) * decoded.width +
                      static_cast<std::size_t>(decoded.width / 2)) *
                     3];
    for (std::size_t i = 0; i < decoded.bgr.size(); ++i) {
        if (decoded.bgr[i] != centre[i % 3]) {
            std::fprintf(stderr, "make_e2e_fixtures: weit.jpg nicht einfarbig dekodiert\n");
            return false;
        }
    }
    const QByteArray display = DisplayGamma18Profile();
    std::uint8_t srgb[3];
    std::uint8_t onDisplay[3];
    if (!Converted(recipe.iccProfile, {}, centre, srgb) ||
        !Converted(recipe.iccProfile, display, centre, onDisplay)) {
        std::fprintf(stderr, "make_e2e_fixtures: keine Farbumwandlung möglich\n");
        return false;
    }
    return WriteBytes(expected.filePath(QStringLiteral("anzeige.icc")), display) &&
           WriteBytes(expected.filePath(QStringLiteral("weit-dekodiert.txt")), RgbLine(centre)) &&
           WriteBytes(expected.filePath(QStringLiteral("weit-srgb.txt")), RgbLine(srgb)) &&
           WriteBytes(expected.filePath(QStringLiteral("weit-anzeige.txt")), RgbLine(onDisplay));
}

// schach.jpg: black and white squares of one pixel, grey, at the highest quality and without
// subsampling, so that every decoded pixel stays far from its neighbours.
bool WriteCheckerboardFolder(const QDir& folder, int width, int height) {
    JpegRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.colour = FixtureColour::Grey;
    recipe.lumaH = recipe.lumaV = 1;
    recipe.quality = 100;
    recipe.checkerboard = true;
    return WriteBytes(folder.filePath(QStringLiteral("schach.jpg")), MakeJpeg(recipe)) &&
           AddFolderClutter(QFile::encodeName(folder.path()));
}

// The slow drive's folder; the names printed in the order the file list shows them.
bool WriteSlowDriveFolder(const QDir& folder) {
    const struct {
        const char* name;  // UTF-8
        int width;
        int height;
    } pictures[] = {{"anker.jpg", 1200, 800},      {"boot.JPG", 640, 960},
                    {"hafen.jpg", 2000, 1000},     {"m\xc3\xb6we & meer (2).jpg", 1600, 1200},
                    {"Zeltplatz.jpg", 4000, 3000}, {"Zugspitze.JPG", 4000, 3000}};
    std::uint32_t seed = 11;
    for (const auto& p : pictures) {
        JpegRecipe recipe;
        recipe.width = p.width;
        recipe.height = p.height;
        recipe.seed = seed++;
        recipe.quality = 92;
        if (!WriteBytes(folder.filePath(QString::fromUtf8(p.name)), MakeJpeg(recipe))) {
            return false;
        }
        std::printf("%s\n", p.name);
    }
    return AddFolderClutter(QFile::encodeName(folder.path()));
}

// The large pictures' folder for the memory limit's test (tests/e2e/run_memory_limit.sh).
bool WriteLargePicturesFolder(const QDir& folder, int count) {
    JpegRecipe recipe;
    recipe.width = 12000;
    recipe.height = 8000;
    recipe.progressive = true;
    recipe.quality = 85;
    recipe.seed = 96;
    const QByteArray bytes = MakeJpeg(recipe);
    for (int i = 1; i <= count; ++i) {
        const QString name = QStringLiteral("Panorama %1.%2")
                                 .arg(i, 2, 10, QLatin1Char('0'))
                                 .arg(i % 3 == 0 ? QStringLiteral("JPG") : QStringLiteral("jpg"));
        if (!WriteBytes(folder.filePath(name), bytes)) {
            return false;
        }
        std::printf("%s\n", qPrintable(name));
    }
    return AddFolderClutter(QFile::encodeName(folder.path()));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--schach") == 0) {
        const int width = std::atoi(argv[3]);
        const int height = std::atoi(argv[4]);
        if (width < 2 || width > 16384 || height < 2 || height > 16384) {
            std::fprintf(stderr, "make_e2e_fixtures: Größe %s x %s ungültig\n", argv[3], argv[4]);
            return 2;
        }
        return WriteCheckerboardFolder(QDir(QString::fromLocal8Bit(argv[2])), width, height) ? 0
                                                                                             : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "--gross") == 0) {
        const int count = std::atoi(argv[3]);
        if (count < 1 || count > 99) {
            std::fprintf(stderr, "make_e2e_fixtures: Anzahl %s ungültig\n", argv[3]);
            return 2;
        }
        return WriteLargePicturesFolder(QDir(QString::fromLocal8Bit(argv[2])), count) ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--langsam") == 0) {
        return WriteSlowDriveFolder(QDir(QString::fromLocal8Bit(argv[2]))) ? 0 : 1;
    }
    if (argc != 2 && argc != 4 && argc != 6) {
        std::fprintf(stderr,
                     "Aufruf: make_e2e_fixtures ORDNER [ZWEITER-ORDNER ERWARTUNGEN "
                     "[DRITTER-ORDNER BREITE]]\n"
                     "       make_e2e_fixtures --schach ORDNER BREITE HÖHE\n"
                     "       make_e2e_fixtures --langsam ORDNER\n"
                     "       make_e2e_fixtures --gross ORDNER ANZAHL\n");
        return 2;
    }
    const int width = argc == 6 ? std::atoi(argv[5]) : 0;
    if (argc == 6 && (width < 2 || width > 16384)) {
        std::fprintf(stderr, "make_e2e_fixtures: Breite %s ungültig\n", argv[5]);
        return 2;
    }
    if (!WriteFirstFolder(QDir(QString::fromLocal8Bit(argv[1])))) {
        return 1;
    }
    if (argc >= 4 && !WriteSecondFolder(QDir(QString::fromLocal8Bit(argv[2])),
                                        QDir(QString::fromLocal8Bit(argv[3])))) {
        return 1;
    }
    if (argc == 6 &&
        !WriteCheckerboardFolder(QDir(QString::fromLocal8Bit(argv[4])), width, width / 2)) {
        return 1;
    }
    return 0;
}
