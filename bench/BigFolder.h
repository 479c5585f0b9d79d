// The benchmark's big-folder rows (bench/BigFolder.cpp): the program's start in folders of 10,
// 10,000 and 100,000 pictures.
#pragma once

// Set in a start's child process, naming its folder; the benchmark's main hands such a process
// to RunBigFolderBench before anything else.
constexpr const char* kBigFolderChildVariable = "LUMOSKOP_BIG_FOLDER_CHILD";

// In the benchmark: makes the folders when missing, starts the program in each by turns and
// prints the rows (a table, or with json one object). In a start's child: that start. Returns
// the exit status.
int RunBigFolderBench(bool json);
