// The colour profile of the display a window is on, as the desktop's colour daemon publishes it.
#pragma once

#include <QByteArray>

#include <cstdint>

class QWidget;

// The ICC profile of the screen the window is on: on X11 the root window's _ICC_PROFILE property
// (_ICC_PROFILE_n for the screen n from 1 on), as the ICC profiles in X convention has it. Empty
// where none is set, where it is larger than any real profile, or where the platform publishes
// none (the offscreen platform; Wayland, whose compositors manage colour themselves): the
// pictures' colours are then converted to sRGB. Asks the X server each time; windows hold it
// (TForm::DisplayProfile). Call on the user-interface thread.
QByteArray DisplayColourProfile(const QWidget& window);

// Counts what may have given a window's display another profile: on X11 each change of a root
// window's _ICC_PROFILE or _ICC_PROFILE_n that has reached the program, and each screen that
// came, went or became the primary one (the screens' order numbers the properties). A window
// that holds its profile reads it again when the count has moved. The first call starts the
// watch for the running application; where the platform publishes no profile, nothing is
// watched. Call on the user-interface thread.
std::uint64_t DisplayProfileChanges();
