// The worker pool section: a burst of tasks given to the pool the picture loads run on.
#pragma once

int RunPoolBench(int argc, char** argv);
