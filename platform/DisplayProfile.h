// The colour profile of the display a window is on, as the desktop's colour daemon publishes it.
#pragma once

#include <QByteArray>

class QWidget;

// The ICC profile of the screen the window is on: on X11 the root window's _ICC_PROFILE property
// (_ICC_PROFILE_n for the screen n from 1 on), as the ICC profiles in X convention has it. Empty
// where none is set, where it is larger than any real profile, or where the platform publishes
// none (the offscreen platform; Wayland, whose compositors manage colour themselves): the
// pictures' colours are then converted to sRGB. Call on the user-interface thread.
QByteArray DisplayColourProfile(const QWidget& window);
