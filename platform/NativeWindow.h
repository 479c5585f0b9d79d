// What the window system itself says of a top-level window, beside Qt's window units.
#pragma once

#include <QSize>

class QWidget;

// The size in screen pixels of the window's area, as the window system has it: on X11 the X
// window's own geometry (Qt's window units are that size divided by the device pixel ratio and
// rounded, so multiplying them back can miss the real size by a pixel); elsewhere an empty size.
// Call on the user-interface thread.
QSize NativeWindowSize(const QWidget& window);
