// The benchmark's navigate section: the window's real display path driven through its moves in a
// folder of eight pictures (forty for a burst), with and without decoding ahead, interleaved; at
// a chosen device pixel ratio, the same window units on that many more screen pixels a side.
#pragma once

#include <QString>
#include <vector>

// The moves measured, each from the key (or click) to the new picture on screen, arrived from
// its worker and painted, with the event loop running throughout:
//   next          Right after a pause
//   back          Left after two moves forward and a pause
//   double-click  the file list's double-click, the pause after the click that selected the item
//   start         Start, the pause after the return to browse mode
//   burst         30 presses of Right, one every pause ms, arriving while pictures load: from the
//                 last press to the 31st picture on screen
//   held          the same with 50 presses, as a held key repeats
struct NavigateRow {
    QString fixture;
    QString move;
    int pauseMs = 0;
    double scale = 1;                       // the window's device pixel ratio
    int deviceWidth = 0, deviceHeight = 0;  // its client area in screen pixels
    double aheadMs = 0, aheadLow = 0, aheadHigh = 0;
    double todayMs = 0, todayLow = 0, todayHigh = 0;
    double peakMb = 0;
    int taken = 0;    // displays that took a prepared or kept picture
    int moves = 0;    // displays with decoding ahead on
    int final = -1;   // burst, held: the index reached (30, 50 expected), with decoding ahead on
    int painted = 0;  // burst, held: pictures that reached the screen, with decoding ahead on
};

// The folder of eight pictures, copies of first and second by turns (so that every move changes
// the screen), made when missing.
QString NavigateFolder(const QString& first, const QString& second);
// The same with forty pictures, as links to the two, for the burst.
QString BurstFolder(const QString& first, const QString& second);

// One child process per fixture, move, pause and scale (self is the benchmark program) in folder.
// The child's QT_SCALE_FACTOR is scale, so that its window has that device pixel ratio; a child
// whose window has another ratio ends the run.
NavigateRow RunNavigate(const char* self, const QString& fixture, const QString& folder,
                        const QString& move, int pauseMs, int rounds, double scale);

// The child: the window on the offscreen platform at 1920 x 1080 window units, in folder. Prints
// the figures, the window's device pixel ratio and its client area in screen pixels.
int RunNavigateChild(int argc, char** argv);
