// The program's start: title, main window at the screen's corner, message loop.
#include "ImageWin/ImageWin.h"
#include "platform/Application.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

namespace {

bool HasDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0') {
        return true;  // an explicit platform (offscreen, vnc, ...) needs no display server
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

int main(int, char** argv) {
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "lumoskop: kein Bildschirm gefunden (DISPLAY ist nicht gesetzt); die "
                     "Anzeige braucht eine grafische Sitzung.\n");
        return 1;
    }
    // The program takes no arguments; Qt's own options are not passed on either.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication qt(qtArgc, qtArgv);

    // Qt's standard texts (context menus, buttons) in German.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QTranslator translator;
    if (translator.load(QStringLiteral("qtbase_de"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&translator);
    }
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Comic Sans MS"),
                               {QStringLiteral("Comic Neue"), QStringLiteral("DejaVu Sans")});

    TApplication application;
    application.SetTitle(QStringLiteral("Lumoskop 2.1"));
    application.CreateForm(ImageForm);
    ImageForm->SetTop(0);
    ImageForm->SetLeft(0);
    return application.Run();
}
