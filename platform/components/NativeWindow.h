// What the window system itself says of a top-level window, beside Qt's window units.
#pragma once

#include <QSize>

#include <cstdint>

class QWidget;

// The size in screen pixels of the window's area, as the window system has it: on X11 the X
// window's own geometry (Qt's window units are that size divided by the device pixel ratio and
// rounded, so multiplying them back can miss the real size by a pixel); elsewhere an empty size.
// Asks the X server each time; windows hold it (TForm::DeviceClientWidth). Call on the
// user-interface thread.
QSize NativeWindowSize(const QWidget& window);

// Counts the changes of the program's X windows' geometry that have reached it (the server's
// own ConfigureNotify, not the window manager's reports of a move), including those that leave
// the size in window units as it was. A window that holds its size in screen pixels reads it
// again when the count has moved. The first call starts the watch for the running
// application; elsewhere than on X11, nothing is watched. Call on the user-interface thread.
std::uint64_t NativeGeometryChanges();
