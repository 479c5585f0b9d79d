// The program's start: title, main window at the screen's corner, message loop.
#include "ImageWin/ImageWin.h"
#include "app/StartUp.h"
#include "platform/components/Application.h"

// Wraps the TApplication's whole life inside that of Qt's application object, and hands the
// message loop's result on as the exit status.
int main(int, char** argv) {
    auto qt = StartQt(argv[0]);
    int status = 0;
    {
        TApplication application;
        application.SetTitle(QStringLiteral("Lumoskop 2.1"));
        application.CreateForm(ImageForm);
        ImageForm->SetTop(0);
        ImageForm->SetLeft(0);
        const QByteArray picture = TakeStartPicture();
        if (!picture.isEmpty()) {
            application.AtStart([picture] { ImageForm->OpenStartPicture(picture); });
        }
        status = application.Run();
    }
    // The block above has already destroyed the TApplication; status goes along because on Wayland
    // this call may itself end the process.
    EndQt(std::move(qt), status);
    return status;
}
