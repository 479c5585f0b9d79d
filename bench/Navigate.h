// The benchmark's navigate section: the window's real display path driven through its moves in a
// folder of eight pictures (forty for a burst), with and without decoding ahead, interleaved.
#pragma once

#include <QString>
#include <vector>

// The moves measured, each from the command to the new picture in the display bitmap:
//   next          NextPicture after a pause
//   back          PreviousPicture after two moves forward and a pause
//   double-click  the file list's double-click, the pause after the click that selected the item
//   start         Start, the pause after the return to browse mode
//   burst         30 presses of Right, one every pause ms, arriving while displays run: from the
//                 last press to the 31st picture's caption
struct NavigateRow {
    QString fixture;
    QString move;
    int pauseMs = 0;
    double aheadMs = 0, aheadLow = 0, aheadHigh = 0;
    double todayMs = 0, todayLow = 0, todayHigh = 0;
    double peakMb = 0;
    int taken = 0;   // displays that took a prepared or kept picture
    int moves = 0;   // displays with decoding ahead on
    int final = -1;  // burst: the index reached (30 expected), with decoding ahead on
};

// The folder of eight pictures, copies of first and second by turns (so that every move changes
// the screen), made when missing.
QString NavigateFolder(const QString& first, const QString& second);
// The same with forty pictures, as links to the two, for the burst.
QString BurstFolder(const QString& first, const QString& second);

// One child process per fixture, move and pause (self is the benchmark program) in folder.
NavigateRow RunNavigate(const char* self, const QString& fixture, const QString& folder,
                        const QString& move, int pauseMs, int rounds);

// The child: the window on the offscreen platform at 1920 x 1080, in folder. Prints the figures.
int RunNavigateChild(int argc, char** argv);
