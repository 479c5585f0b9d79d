// Answers questions about a screenshot (a PNG file, in screen pixels):
//   --groesse: its size, "width height".
//   --farbe: the bounding box "x y width height" of the pixels of one colour (each channel within
//     the tolerance, 24 unless given), or "keine" when there are none.
//   --schach: whether the rectangle holds a one-pixel checkerboard, i.e. every horizontally and
//     vertically neighbouring pair differs by more than 128 in each channel. Prints how many pairs
//     do, of how many, the corner's colour, the first pairs that do not and the first columns of
//     the rectangle's top row whose right neighbour is alike (a dropped or doubled column shows as
//     one, blocks of two as every other), so that a failure says where the pattern ends. Exits
//     with 1 when a pair does not differ.
// Usage: check_shot --groesse SHOT.png
//        check_shot --farbe SHOT.png R G B [TOLERANCE]
//        check_shot --schach SHOT.png X Y WIDTH HEIGHT
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QImage Load(const char* path) {
    QImage shot(QString::fromLocal8Bit(path));
    if (shot.isNull()) {
        std::fprintf(stderr, "check_shot: %s nicht lesbar\n", path);
        return shot;
    }
    return shot.convertToFormat(QImage::Format_RGB32);
}

QRgb At(const QImage& shot, int x, int y) {
    return reinterpret_cast<const QRgb*>(shot.constScanLine(y))[x];
}

int BoundingBox(const QImage& shot, const int wanted[3], int tolerance) {
    QRect box;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = At(shot, x, y);
            if (std::abs(qRed(p) - wanted[0]) <= tolerance &&
                std::abs(qGreen(p) - wanted[1]) <= tolerance &&
                std::abs(qBlue(p) - wanted[2]) <= tolerance) {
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

bool Differ(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) > 128 && std::abs(qGreen(a) - qGreen(b)) > 128 &&
           std::abs(qBlue(a) - qBlue(b)) > 128;
}

QString Pixel(QRgb p) {
    return QStringLiteral("%1,%2,%3").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p));
}

QString Pair(int x, int y, QRgb a, QRgb b) {
    return QStringLiteral("x %1, y %2 (%3 | %4)").arg(x).arg(y).arg(Pixel(a), Pixel(b));
}

int Checkerboard(const QImage& shot, const QRect& area) {
    if (area.width() < 2 || area.height() < 2 || !shot.rect().contains(area)) {
        std::printf("Bild %d x %d, Schachbrett %d x %d bei %d, %d passt nicht\n", shot.width(),
                    shot.height(), area.width(), area.height(), area.x(), area.y());
        return 1;
    }
    long long pairs = 0;
    long long differing = 0;
    QString firstAcross = QStringLiteral("keine");
    QString firstDown = QStringLiteral("keine");
    QStringList rowBreaks;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = At(shot, x, y);
            if (x < area.right()) {
                ++pairs;
                const QRgb right = At(shot, x + 1, y);
                if (Differ(p, right)) {
                    ++differing;
                } else {
                    if (firstAcross == QLatin1String("keine")) {
                        firstAcross = Pair(x, y, p, right);
                    }
                    if (y == area.top() && rowBreaks.size() < 8) {
                        rowBreaks << QString::number(x);
                    }
                }
            }
            if (y < area.bottom()) {
                ++pairs;
                const QRgb below = At(shot, x, y + 1);
                if (Differ(p, below)) {
                    ++differing;
                } else if (firstDown == QLatin1String("keine")) {
                    firstDown = Pair(x, y, p, below);
                }
            }
        }
    }
    const QRgb corner = At(shot, area.x(), area.y());
    const bool dark = qRed(corner) <= 64 && qGreen(corner) <= 64 && qBlue(corner) <= 64;
    const bool light = qRed(corner) >= 191 && qGreen(corner) >= 191 && qBlue(corner) >= 191;
    std::printf(
        "%lld von %lld Paaren verschieden, oben links %s, waagrecht zu ähnlich: %s, "
        "senkrecht zu ähnlich: %s, Brüche in Zeile %d: %s\n",
        differing, pairs,
        dark    ? "schwarz"
        : light ? "weiß"
                : "weder noch",
        qPrintable(firstAcross), qPrintable(firstDown), area.y(),
        rowBreaks.isEmpty() ? "keine" : qPrintable(rowBreaks.join(QLatin1Char(' '))));
    return differing == pairs ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "Aufruf: check_shot --groesse FOTO.png\n"
                 "        check_shot --farbe FOTO.png R G B [TOLERANZ]\n"
                 "        check_shot --schach FOTO.png X Y BREITE HÖHE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return Usage();
    }
    const char* question = argv[1];
    const bool size = std::strcmp(question, "--groesse") == 0;
    const bool colour = std::strcmp(question, "--farbe") == 0;
    const bool board = std::strcmp(question, "--schach") == 0;
    if ((size && argc != 3) || (colour && argc != 6 && argc != 7) || (board && argc != 7) ||
        (!size && !colour && !board)) {
        return Usage();
    }
    const QImage shot = Load(argv[2]);
    if (shot.isNull()) {
        return 2;
    }
    if (size) {
        std::printf("%d %d\n", shot.width(), shot.height());
        return 0;
    }
    if (colour) {
        const int wanted[3] = {std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])};
        return BoundingBox(shot, wanted, argc == 7 ? std::atoi(argv[6]) : 24);
    }
    return Checkerboard(shot, QRect(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                                    std::atoi(argv[6])));
}
