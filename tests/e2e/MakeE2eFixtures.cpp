// Writes the end-to-end test's pictures into the folder given as the only argument.
#include "support/JpegFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: make_e2e_fixtures ORDNER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const struct {
        const char* name;
        int width;
        int height;
    } pictures[] = {{"anker.jpg", 1200, 800}, {"boot.jpg", 640, 960}, {"hafen.jpg", 2000, 1000}};
    for (const auto& p : pictures) {
        JpegRecipe recipe;
        recipe.width = p.width;
        recipe.height = p.height;
        if (!WriteBytes(folder.filePath(QString::fromLatin1(p.name)), MakeJpeg(recipe))) {
            return 1;
        }
    }
    return 0;
}
