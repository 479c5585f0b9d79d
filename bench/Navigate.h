// The benchmark's navigate section: the window's real display path driven through NextPicture
// in a folder of eight pictures, with and without decoding ahead, interleaved.
#pragma once

#include <QString>
#include <vector>

struct NavigateRow {
    QString fixture;
    int pauseMs = 0;
    double aheadMs = 0, aheadLow = 0, aheadHigh = 0;
    double todayMs = 0, todayLow = 0, todayHigh = 0;
    double peakMb = 0;
    int taken = 0;  // displays that took a prepared picture
    int moves = 0;  // displays with decoding ahead on
};

// The folder of eight pictures, copies of first and second by turns (so that every move changes
// the screen), made when missing.
QString NavigateFolder(const QString& first, const QString& second);

// One child process per fixture and pause (self is the benchmark program) in folder.
NavigateRow RunNavigate(const char* self, const QString& fixture, const QString& folder,
                        int pauseMs, int rounds);

// The child: the window on the offscreen platform at 1920 x 1080, in folder. Prints the figures.
int RunNavigateChild(int argc, char** argv);
