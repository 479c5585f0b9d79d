// Prints the bounding box "x y width height" of the pixels of one colour (each channel within
// the tolerance, 24 unless given) in an X window's contents, or "keine" when there are none.
// Usage: measure_colour WINDOW-ID R G B [TOLERANCE]
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "Aufruf: measure_colour FENSTER-ID R G B [TOLERANZ]\n");
        return 2;
    }
    const char* windowArgument = argv[1];
    const WId window = std::strtoull(windowArgument, nullptr, 0);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(
            QImage::Format_RGB32);
    if (shot.isNull()) {
        std::fprintf(stderr, "measure_colour: Fenster %s nicht lesbar\n", windowArgument);
        return 1;
    }
    const int wanted[3] = {std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])};
    const int tolerance = argc == 6 ? std::atoi(argv[5]) : 24;
    QRect box;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            if (std::abs(qRed(row[x]) - wanted[0]) <= tolerance &&
                std::abs(qGreen(row[x]) - wanted[1]) <= tolerance &&
                std::abs(qBlue(row[x]) - wanted[2]) <= tolerance) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    if (box.isNull()) {
        std::printf("keine\n");
    } else {
        std::printf("%d %d %d %d\n", box.x(), box.y(), box.width(), box.height());
    }
    return 0;
}
