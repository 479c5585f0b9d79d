// The program's connection to the desktop: the display server, Qt's application object with
// German standard texts, the fonts the form names, and the desktop identity (desktop file, window
// class, icon).
#pragma once

#include <QApplication>
#include <QByteArray>
#include <memory>

// Creates the Qt application for argv[0] alone (the program takes no arguments, Qt's own options
// included). When no display server is set, or the one set cannot be reached, prints one German
// line to standard error and ends the process with status 1, never with Qt's abort: the Wayland
// display's line when only a Wayland display is set, else the X display's.
std::unique_ptr<QApplication> StartQt(char* argv0);

// The picture the launcher asks the program to open (a file manager's "open with" on a picture):
// the bare name it puts into LUMOSKOP_OPEN, taken out of the environment so that no program
// started later sees it. Empty when none is given. The program reads no command line.
QByteArray TakeStartPicture();

// Closes Qt's application object at the end of the program. Qt's Wayland plugin now and then
// waits for ever for its event thread as it closes the connection, and the program would stay
// after its window closed: there the process ends with status when the close takes over 5 s.
void EndQt(std::unique_ptr<QApplication> qt, int status);
