// The program's start: title, main window at the screen's corner, message loop.
#include "ImageWin/ImageWin.h"
#include "app/StartUp.h"
#include "platform/Application.h"

int main(int, char** argv) {
    const auto qt = StartQt(argv[0]);
    TApplication application;
    application.SetTitle(QStringLiteral("Lumoskop 2.1"));
    application.CreateForm(ImageForm);
    ImageForm->SetTop(0);
    ImageForm->SetLeft(0);
    return application.Run();
}
