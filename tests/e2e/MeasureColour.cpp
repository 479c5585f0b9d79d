// Prints the bounding box "x y width height" of the pixels of one colour (each channel within
// the tolerance, 24 unless given) in an X window's contents, or "keine" when there are none.
// With --schach, checks a one-pixel checkerboard at the window's top left corner, width x height
// screen pixels (CheckCheckerboard in ShotChecks.h says what it prints).
// Usage: measure_colour WINDOW-ID R G B [TOLERANCE]
//        measure_colour --schach WINDOW-ID WIDTH HEIGHT
#include "e2e/ShotChecks.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The window's contents in screen pixels, or a null image when it cannot be read.
QImage Grab(const char* windowArgument) {
    const WId window = std::strtoull(windowArgument, nullptr, 0);
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(
        QImage::Format_RGB32);
    if (shot.isNull()) {
        std::fprintf(stderr, "measure_colour: Fenster %s nicht lesbar\n", windowArgument);
    }
    return shot;
}

}  // namespace

int main(int argc, char** argv) {
    const bool checkerboard = argc >= 2 && std::strcmp(argv[1], "--schach") == 0;
    if (checkerboard ? argc != 5 : argc != 5 && argc != 6) {
        std::fprintf(stderr,
                     "Aufruf: measure_colour FENSTER-ID R G B [TOLERANZ]\n"
                     "        measure_colour --schach FENSTER-ID BREITE HÖHE\n");
        return 2;
    }
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    const QImage shot = Grab(argv[checkerboard ? 2 : 1]);
    if (shot.isNull()) {
        return 1;
    }
    if (checkerboard) {
        // The script compares the line; the status says only that the window could be read.
        CheckCheckerboard(shot, QRect(0, 0, std::atoi(argv[3]), std::atoi(argv[4])));
        return 0;
    }
    const int wanted[3] = {std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])};
    PrintBoundingBox(shot, wanted, argc == 6 ? std::atoi(argv[5]) : 24);
    return 0;
}
