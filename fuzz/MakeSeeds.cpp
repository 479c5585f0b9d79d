// Writes the fuzzer's seed corpus into the folder given as the only argument: small baseline,
// progressive, greyscale, CMYK, arithmetic-coded and restart-marker pictures.
#include "support/JpegFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: make_fuzz_seeds ORDNER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    struct Seed {
        const char* name;
        JpegRecipe recipe;
    };
    auto recipe = [](int w, int h) {
        JpegRecipe s;
        s.width = w;
        s.height = h;
        s.quality = 75;
        return s;
    };
    JpegRecipe baseline = recipe(33, 17);
    JpegRecipe progressive = recipe(40, 24);
    progressive.progressive = true;
    JpegRecipe grey = recipe(24, 24);
    grey.colour = FixtureColour::Grey;
    JpegRecipe cmyk = recipe(16, 16);
    cmyk.colour = FixtureColour::CmykAdobe;
    cmyk.lumaH = cmyk.lumaV = 1;
    JpegRecipe ycck = recipe(16, 16);
    ycck.colour = FixtureColour::Ycck;
    JpegRecipe arithmetic = recipe(32, 16);
    arithmetic.arithmetic = true;
    JpegRecipe restarts = recipe(48, 32);
    restarts.restartRows = 1;
    JpegRecipe layout410 = recipe(37, 29);
    layout410.lumaH = 4;
    layout410.lumaV = 2;
    const Seed seeds[] = {{"baseline_420.jpg", baseline},
                          {"progressive_420.jpg", progressive},
                          {"greyscale.jpg", grey},
                          {"cmyk_adobe.jpg", cmyk},
                          {"ycck.jpg", ycck},
                          {"arithmetic.jpg", arithmetic},
                          {"restart_markers.jpg", restarts},
                          {"layout_410.jpg", layout410}};
    for (const Seed& seed : seeds) {
        if (!WriteBytes(folder.filePath(QString::fromLatin1(seed.name)), MakeJpeg(seed.recipe))) {
            return 1;
        }
    }
    return 0;
}
