// The benchmark's bands section (lumoskop-bench --bands [--json]): an unprepared picture's
// display in bands against the same display on one thread.
#pragma once

// Runs the section; argv holds the benchmark's options. Returns the program's exit status.
int RunBandsBench(int argc, char** argv);
