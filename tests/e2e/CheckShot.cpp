// Answers questions about a screenshot (a PNG file, in screen pixels):
//   --groesse: its size, "width height".
//   --farbe: the bounding box "x y width height" of the pixels of one colour (each channel within
//     the tolerance, 24 unless given), or "keine" when there are none.
//   --schach: whether the rectangle holds a one-pixel checkerboard (CheckCheckerboard in
//     ShotChecks.h says what it prints); exits with 1 when it does not.
// Usage: check_shot --groesse SHOT.png
//        check_shot --farbe SHOT.png R G B [TOLERANCE]
//        check_shot --schach SHOT.png X Y WIDTH HEIGHT
#include "e2e/ShotChecks.h"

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
        PrintBoundingBox(shot, wanted, argc == 7 ? std::atoi(argv[6]) : 24);
        return 0;
    }
    return CheckCheckerboard(shot, QRect(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                                         std::atoi(argv[6])))
               ? 0
               : 1;
}
