// Writes the Wayland end-to-end test's pictures into a folder, among the clutter of a user's
// folder: anker.jpg, a photo-like picture; breit.jpg, one flat colour three times as wide as tall,
// whose shape on screen shows a turn; schach.jpg, a checkerboard of one-pixel black and white
// squares, as wide as given and half as tall, so that the screen shows whether it lands pixel for
// pixel. Prints breit.jpg's colour as "R G B".
// Usage: make_wayland_fixtures FOLDER WIDTH
#include "support/JpegFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// breit.jpg's colour (R, G, B): far from the window's greys and the start panel's colours.
constexpr std::uint8_t kFlatColour[3] = {20, 160, 60};

bool WritePictures(const QDir& folder, int width) {
    JpegRecipe photo;
    photo.width = 1200;
    photo.height = 800;
    if (!WriteBytes(folder.filePath(QStringLiteral("anker.jpg")), MakeJpeg(photo))) {
        return false;
    }

    JpegRecipe wide;
    wide.width = 2400;
    wide.height = 800;
    wide.flat = true;
    for (int c = 0; c < 3; ++c) {
        wide.flatValue[c] = kFlatColour[c];
    }
    if (!WriteBytes(folder.filePath(QStringLiteral("breit.jpg")), MakeJpeg(wide))) {
        return false;
    }

    // Grey, at the highest quality and without subsampling: every decoded pixel stays far from
    // its neighbours.
    JpegRecipe board;
    board.width = width;
    board.height = width / 2;
    board.colour = FixtureColour::Grey;
    board.lumaH = board.lumaV = 1;
    board.quality = 100;
    board.checkerboard = true;
    if (!WriteBytes(folder.filePath(QStringLiteral("schach.jpg")), MakeJpeg(board))) {
        return false;
    }
    return AddFolderClutter(QFile::encodeName(folder.path()));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "Aufruf: make_wayland_fixtures ORDNER BREITE\n");
        return 2;
    }
    const int width = std::atoi(argv[2]);
    if (width < 2 || width > 16384) {
        std::fprintf(stderr, "make_wayland_fixtures: Breite %s ungültig\n", argv[2]);
        return 2;
    }
    if (!WritePictures(QDir(QString::fromLocal8Bit(argv[1])), width)) {
        std::fprintf(stderr, "make_wayland_fixtures: Bilder nicht geschrieben\n");
        return 1;
    }
    std::printf("%d %d %d\n", kFlatColour[0], kFlatColour[1], kFlatColour[2]);
    return 0;
}
