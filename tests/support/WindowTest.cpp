#include "support/WindowTest.h"

#include "ImageWin/ImageWin.h"
#include "platform/pictures/PictureDraw.h"

#include <QtTest>

void WindowTest::StartApplication() {
    app_ = std::make_unique<TestApplication>();
}

void WindowTest::StopApplication() {
    app_.reset();
}

void WindowTest::MakeFolder() {
    folder_ = std::make_unique<WorkingFolder>();
}

bool WindowTest::OpenWindow(int width, int height, bool show) {
    ImageForm = new TImageForm();
    // One picture prepared ahead, as on a machine of two cores, whatever this one has: the tests
    // of more ahead set their own.
    ImageForm->Pictures->SetAheadCores(1);
    if (show) {
        ImageForm->show();
    }
    ImageForm->resize(width, height);
    const bool ready = !show || QTest::qWaitForWindowExposed(ImageForm);
    app_->recorder.Clear();
    return ready;
}

void WindowTest::CloseWindow() {
    // What is still awaited arrives before the window goes, so no test leaves a load running.
    if (ImageForm != nullptr && !Settle()) {
        qWarning("Eine Anzeige kam nicht an, bevor das Fenster ging.");
    }
    delete ImageForm;
    ImageForm = nullptr;
    folder_.reset();
}

void DrawFresh(const QByteArray& name, TBitmap& bitmap) {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(name);
    DrawFitted(jpeg, ImageForm->DeviceClientWidth(), ImageForm->DeviceClientHeight(), bitmap);
}

bool ShowAt(int index) {
    ImageForm->FileListBox1->SetItemIndex(index);
    ImageForm->FileListBox1DblClick(nullptr);
    return Settle() && CurrentIndex == index;
}

bool Settle(int timeoutMs) {
    return QTest::qWaitFor([] { return !ImageForm->DisplayAwaited(); }, timeoutMs);
}

std::vector<std::uint8_t> ShownBytes() {
    return BitmapBytes(ImageForm->Image1->Picture().Bitmap());
}
