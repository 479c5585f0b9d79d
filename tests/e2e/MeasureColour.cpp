// Prints the bounding box "x y width height" of the pixels of one colour (each channel within
// the tolerance, 24 unless given) in an X window's contents, or "keine" when there are none.
// With --schach, checks a one-pixel checkerboard at the window's top left corner, width x height
// screen pixels: every horizontally and vertically neighbouring pair must be one black and one
// white pixel. Prints how many pairs are, of how many, the corner's colour, and the first pairs
// that are not (with the rows' first few breaks), so that a failure says where the pattern ends.
// Usage: measure_colour WINDOW-ID R G B [TOLERANCE]
//        measure_colour --schach WINDOW-ID WIDTH HEIGHT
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

int BoundingBox(const QImage& shot, const int wanted[3], int tolerance) {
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

// Black and white with room for the codec's error and none for the window's grey.
bool Dark(QRgb p) {
    return qRed(p) <= 64 && qGreen(p) <= 64 && qBlue(p) <= 64;
}
bool Light(QRgb p) {
    return qRed(p) >= 191 && qGreen(p) >= 191 && qBlue(p) >= 191;
}
bool Alternate(QRgb a, QRgb b) {
    return (Dark(a) && Light(b)) || (Light(a) && Dark(b));
}

QString Pixel(QRgb p) {
    return QStringLiteral("%1,%2,%3").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p));
}

QString Pair(int x, int y, QRgb a, QRgb b) {
    return QStringLiteral("x %1, y %2 (%3 | %4)").arg(x).arg(y).arg(Pixel(a), Pixel(b));
}

int Checkerboard(const QImage& shot, int width, int height) {
    if (width < 2 || height < 2 || width > shot.width() || height > shot.height()) {
        std::printf("Fenster %d x %d, Schachbrett %d x %d passt nicht\n", shot.width(),
                    shot.height(), width, height);
        return 1;
    }
    long long pairs = 0;
    long long alternating = 0;
    QString firstAcross = QStringLiteral("keine");
    QString firstDown = QStringLiteral("keine");
    // The columns of the first row whose right neighbour matches: a dropped or doubled column
    // shows as one, a seam as the last, blocks as every other.
    QStringList rowBreaks;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        const auto* below =
            y + 1 < height ? reinterpret_cast<const QRgb*>(shot.constScanLine(y + 1)) : nullptr;
        for (int x = 0; x < width; ++x) {
            if (x + 1 < width) {
                ++pairs;
                if (Alternate(row[x], row[x + 1])) {
                    ++alternating;
                } else {
                    if (firstAcross == QLatin1String("keine")) {
                        firstAcross = Pair(x, y, row[x], row[x + 1]);
                    }
                    if (y == 0 && rowBreaks.size() < 8) {
                        rowBreaks << QString::number(x);
                    }
                }
            }
            if (below != nullptr) {
                ++pairs;
                if (Alternate(row[x], below[x])) {
                    ++alternating;
                } else if (firstDown == QLatin1String("keine")) {
                    firstDown = Pair(x, y, row[x], below[x]);
                }
            }
        }
    }
    const QRgb corner = reinterpret_cast<const QRgb*>(shot.constScanLine(0))[0];
    const char* cornerColour = Dark(corner) ? "schwarz" : Light(corner) ? "weiß" : "weder noch";
    std::printf(
        "%lld von %lld Paaren schwarz-weiß, oben links %s, waagrecht gleich: %s, "
        "senkrecht gleich: %s, Brüche in Zeile 0: %s\n",
        alternating, pairs, cornerColour, qPrintable(firstAcross), qPrintable(firstDown),
        rowBreaks.isEmpty() ? "keine" : qPrintable(rowBreaks.join(QLatin1Char(' '))));
    return 0;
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
        return Checkerboard(shot, std::atoi(argv[3]), std::atoi(argv[4]));
    }
    const int wanted[3] = {std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])};
    return BoundingBox(shot, wanted, argc == 6 ? std::atoi(argv[5]) : 24);
}
