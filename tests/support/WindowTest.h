// What the window tests share: the application object with the message-box recorder, a fresh
// working folder for each test, and the main window made from its stored form data there.
#pragma once

#include "support/TestSupport.h"

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <vector>

class TBitmap;

class WindowTest {
  protected:
    // For initTestCase and cleanupTestCase.
    void StartApplication();
    void StopApplication();

    // A fresh working folder, the current directory from now on; the test writes its files into
    // it before it opens the window, which lists them.
    void MakeFolder();
    // Creates ImageForm at a client size of width x height, shown (and exposed) when show is set,
    // and clears the recorder afterwards. False when the shown window does not appear.
    [[nodiscard]] bool OpenWindow(int width, int height, bool show);
    // Deletes the window, then the folder.
    void CloseWindow();

    std::unique_ptr<TestApplication> app_;
    std::unique_ptr<WorkingFolder> folder_;
};

// Selects item index of ImageForm's file list and double-clicks it, as the user does, and waits
// until its picture has arrived (or failed); true when the show is then at index.
bool ShowAt(int index);

// Runs the event loop until ImageForm awaits no display and no command waits for one (pictures
// load on workers and arrive as events), for at most timeoutMs; false when one is still awaited.
[[nodiscard]] bool Settle(int timeoutMs = 20000);

// The pixels of ImageForm's display bitmap, row after row (BitmapBytes).
std::vector<std::uint8_t> ShownBytes();

// Draws the file into bitmap as a display in ImageForm would, reading and decoding it afresh
// (nothing kept or prepared). Raises what the display would.
void DrawFresh(const QByteArray& name, TBitmap& bitmap);
