/*
 * Scans a screenshot pixel by pixel, either to enclose one colour in a box or to test an area for
 * alternating black and white. The checkerboard test sorts pixels into dark, light or neither and
 * compares each one only with its right and lower neighbour, so no pair is counted twice.
 */
#include "e2e/ShotChecks.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace {

// Reads a scan line as four-byte pixels without converting or checking, so shot must be 32-bit and
// x, y inside it.
QRgb At(const QImage& shot, int x, int y) {
    return reinterpret_cast<const QRgb*>(shot.constScanLine(y))[x];
}

// All three channels must pass here and in Light; a pixel such as 70,60,60 is neither, so no pair
// with it alternates.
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

}  // namespace

void PrintBoundingBox(const QImage& shot, const int wanted[3], int tolerance) {
    QRect box;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = At(shot, x, y);
            if (std::abs(qRed(p) - wanted[0]) <= tolerance &&
                std::abs(qGreen(p) - wanted[1]) <= tolerance &&
                std::abs(qBlue(p) - wanted[2]) <= tolerance) {
                // Uniting with the null start box yields the pixel itself; matches at 3,5 and 7,6
                // give "3 5 5 2".
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    if (box.isNull()) {
        std::printf("keine\n");
    } else {
        std::printf("%d %d %d %d\n", box.x(), box.y(), box.width(), box.height());
    }
}

bool CheckCheckerboard(const QImage& shot, const QRect& area) {
    // Two pixels each way guarantee pairs in both directions, and containment keeps the neighbour
    // reads below inside the image.
    if (area.width() < 2 || area.height() < 2 || !shot.rect().contains(area)) {
        std::printf("Bild %d x %d, Schachbrett %d x %d bei %d, %d passt nicht\n", shot.width(),
                    shot.height(), area.width(), area.height(), area.x(), area.y());
        return false;
    }
    // An area of 4 x 3 has 3 * 3 pairs across and 4 * 2 down, 17 in all.
    long long pairs = 0;
    long long alternating = 0;
    QString firstAcross = QStringLiteral("keine");
    QString firstDown = QStringLiteral("keine");
    QStringList rowBreaks;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = At(shot, x, y);
            if (x < area.right()) {
                ++pairs;
                const QRgb right = At(shot, x + 1, y);
                if (Alternate(p, right)) {
                    ++alternating;
                } else {
                    if (firstAcross == QLatin1String("keine")) {
                        firstAcross = Pair(x, y, p, right);
                    }
                    // Columns are counted from the image's left edge, not the area's, and the list
                    // stops at eight.
                    if (y == area.top() && rowBreaks.size() < 8) {
                        rowBreaks << QString::number(x);
                    }
                }
            }
            if (y < area.bottom()) {
                ++pairs;
                const QRgb below = At(shot, x, y + 1);
                if (Alternate(p, below)) {
                    ++alternating;
                } else if (firstDown == QLatin1String("keine")) {
                    firstDown = Pair(x, y, p, below);
                }
            }
        }
    }
    // A board shifted by one pixel still alternates everywhere; only this colour reveals the
    // shift, and it does not affect the result.
    const QRgb corner = At(shot, area.x(), area.y());
    const char* cornerColour = Dark(corner) ? "schwarz" : Light(corner) ? "weiß" : "weder noch";
    std::printf(
        "%lld von %lld Paaren schwarz-weiß, oben links %s, waagrecht gleich: %s, "
        "senkrecht gleich: %s, Brüche in Zeile %d: %s\n",
        alternating, pairs, cornerColour, qPrintable(firstAcross), qPrintable(firstDown), area.y(),
        rowBreaks.isEmpty() ? "keine" : qPrintable(rowBreaks.join(QLatin1Char(' '))));
    return alternating == pairs;
}
