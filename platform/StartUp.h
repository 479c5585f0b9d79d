// The program's connection to the desktop: the display server, Qt's application object with
// German standard texts, the fonts the form names, and the desktop identity (desktop file, window
// class, icon).
#pragma once

#include <QApplication>
#include <memory>

// The desktop entry's name without ".desktop"; also the icon's name.
inline constexpr const char* kDesktopId = "de.lumoskop.Lumoskop";

// Creates the Qt application for argv[0] alone (the program takes no arguments, Qt's own options
// included). When no display server is set, or the one set cannot be reached, prints one German
// line to standard error and ends the process with status 1, never with Qt's abort.
std::unique_ptr<QApplication> StartQt(char* argv0);

// The German line for a display server that is missing (both empty) or cannot be reached: the
// Wayland one when only waylandDisplay is set, else the X one.
QByteArray NoDisplayMessage(const QByteArray& display, const QByteArray& waylandDisplay);
