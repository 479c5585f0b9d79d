// Writes the end-to-end test's folder into the folder given as the only argument: four pictures
// (one with a camera's upper-case extension) among the clutter of a user's folder.
#include "support/JpegFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: make_e2e_fixtures ORDNER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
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
            return 1;
        }
    }
    return AddFolderClutter(QFile::encodeName(folder.path())) ? 0 : 1;
}
