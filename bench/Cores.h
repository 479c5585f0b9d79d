// The cores the benchmark was started on. The benchmark pins itself to one of them for its own
// timing; the window children it starts run on all of them again, never on more, so that a run
// under taskset leaves the other cores alone and its figures are those of that many cores.
#pragma once

#include <sched.h>

#include <QString>
#include <cstdlib>
#include <string>

// The environment variable that carries the start's cores, as a list of numbers, to every child.
constexpr const char* kStartCoresVariable = "LUMOSKOP_BENCH_CORES";

// Called first in main, before the program pins itself: notes the cores it may run on in the
// environment, which the children inherit; a child finds its parent's note there and keeps it.
inline void NoteStartCores() {
    if (std::getenv(kStartCoresVariable) != nullptr) {
        return;
    }
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) != 0) {
        return;
    }
    std::string list;
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (CPU_ISSET(core, &cores)) {
            list += (list.empty() ? "" : ",") + std::to_string(core);
        }
    }
    setenv(kStartCoresVariable, list.c_str(), 1);
}

// The cores noted at the start; without a note, the ones this process may run on now.
inline cpu_set_t StartCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const char* list = std::getenv(kStartCoresVariable);
    if (list != nullptr) {
        for (const char* p = list; *p != '\0';) {
            char* end = nullptr;
            const long core = std::strtol(p, &end, 10);
            if (end == p) {
                break;
            }
            if (core >= 0 && core < CPU_SETSIZE) {
                CPU_SET(static_cast<int>(core), &cores);
            }
            p = *end == ',' ? end + 1 : end;
        }
    }
    if (CPU_COUNT(&cores) == 0) {
        sched_getaffinity(0, sizeof cores, &cores);
    }
    return cores;
}

// How many cores the start had: the "cores" of every JSON row.
inline int StartCoreCount() {
    const cpu_set_t cores = StartCores();
    return CPU_COUNT(&cores);
}

// Lets this process (a child, inheriting its parent's one core) run on the start's cores.
inline void RunOnStartCores() {
    const cpu_set_t cores = StartCores();
    sched_setaffinity(0, sizeof cores, &cores);
}

// A JSON row object with the cores it ran on as its last key.
inline QString WithCores(QString row, int cores) {
    row.insert(row.lastIndexOf(u'}'), QStringLiteral(", \"cores\": %1").arg(cores));
    return row;
}
