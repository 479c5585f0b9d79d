// The soak's reading of the viewer's threads, by their names (/proc/PID/task/*/comm). The picture
// store's two worker pools name their threads: lumo-laden (the picture loads, max(2, usable
// cores) workers, started as they are needed, so some may first appear after the warm-up) and
// lumo-pruefen (the file checks, one worker). Workers left stuck in reads of a hung drive come on
// top, at most 4 per such file system. Every other thread must be there by the warm-up: their
// number must not grow after it, while the pools' workers may, up to the pools' sizes.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace soak {

inline constexpr const char* kLoadWorkerName = "lumo-laden";
inline constexpr const char* kCheckWorkerName = "lumo-pruefen";
inline constexpr int kCheckWorkers = 1;
// Qt's global thread pool's threads (image conversions and scaling), which end by themselves.
inline constexpr const char* kQtPoolThreadName = "Thread (pooled)";
inline constexpr int kStuckWorkersPerFileSystem = 4;

// The names of the process's threads now; empty when it is gone. A thread that ends between the
// listing and the read of its name is left out.
inline std::vector<std::string> ThreadNames(pid_t pid) {
    std::vector<std::string> names;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (auto it = std::filesystem::directory_iterator(tasks, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        if (std::getline(comm, name)) {
            names.push_back(name);
        }
    }
    return names;
}

// The cores the process may run on (its main thread's CPU affinity), at least 1.
inline int UsableCoresOf(pid_t pid) {
    for (int size = 1024; size <= 1 << 16; size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        const int got = sched_getaffinity(pid, bytes, set);
        const int why = got == 0 ? 0 : errno;
        const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (got == 0) {
            return std::max(1, count);
        }
        if (why != EINVAL) {
            break;  // the process is gone
        }
    }
    return 1;
}

struct ThreadCounts {
    int total = -1;
    int workers = -1;  // of the two pools, by name
    int others = -1;
    std::map<std::string, int> byName;
};

inline ThreadCounts CountThreads(const std::vector<std::string>& names) {
    ThreadCounts counts{static_cast<int>(names.size()), 0, 0, {}};
    for (const std::string& name : names) {
        ++counts.byName[name];
        if (name == kLoadWorkerName || name == kCheckWorkerName) {
            ++counts.workers;
        } else {
            ++counts.others;
        }
    }
    return counts;
}

// The most workers the two pools may have at once: the load pool's size for usableCores, the
// check pool's, and those stuck on hungFileSystems.
inline int MostWorkers(int usableCores, int hungFileSystems) {
    return std::max(2, usableCores) + kCheckWorkers + kStuckWorkersPerFileSystem * hungFileSystems;
}

// How many threads have this name.
inline int Named(const ThreadCounts& counts, const std::string& name) {
    const auto found = counts.byName.find(name);
    return found == counts.byName.end() ? 0 : found->second;
}

// The names with their counts, "name n, name n", for the soak's summary.
inline std::string NamesCounted(const ThreadCounts& counts) {
    std::string text;
    for (const auto& [name, count] : counts.byName) {
        text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count);
    }
    return text;
}

// What is wrong with the threads at the end against those at the warm-up, in German; empty when
// nothing is.
inline std::vector<std::string> JudgeThreads(const ThreadCounts& warm, const ThreadCounts& end,
                                             int mostWorkers) {
    std::vector<std::string> failures;
    if (end.others > warm.others) {
        failures.push_back("Threads außer den Arbeitern der Pools: " + std::to_string(warm.others) +
                           " -> " + std::to_string(end.others));
    }
    for (const auto& [counts, when] : {std::pair{warm, "nach dem Aufwärmen"}, {end, "am Ende"}}) {
        if (counts.workers > mostWorkers) {
            failures.push_back("Arbeiter der Pools " + std::string(when) + ": " +
                               std::to_string(counts.workers) + ", mehr als die höchstens " +
                               std::to_string(mostWorkers));
        }
    }
    return failures;
}

}  // namespace soak
