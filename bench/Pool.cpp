// The worker pool section: a burst of preparations as the picture store hands them over (one
// task each, one after the other) to a pool of one worker a core, two at least, either fresh or
// after an idle spell in which one worker ran a task and went idle. Each task computes for about
// 100 ms. The figures: the time from the first submit to the last task's end, and the most tasks
// that ran at once (a pool that gives a burst to one idle worker runs them one at a time). Run it
// under taskset to choose the cores; each row carries the count the pool sees.
#include "bench/Pool.h"

#include "platform/system/RunTime.h"
#include "platform/system/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// About 100 ms of arithmetic on this machine's core, measured once.
std::uint64_t WorkForAFifth() {
    std::uint64_t rounds = 1 << 20;
    for (;;) {
        const Clock::time_point start = Clock::now();
        volatile std::uint64_t sink = 0;
        for (std::uint64_t i = 0; i < rounds; ++i) {
            sink = sink + i * i;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (ms > 20) {
            return static_cast<std::uint64_t>(static_cast<double>(rounds) * 100 / ms);
        }
        rounds *= 2;
    }
}

struct Burst {
    double wallMs = 0;
    int mostAtOnce = 0;
};

Burst RunBurst(int size, int tasks, bool afterIdle, std::uint64_t work) {
    TWorkerPool pool(size);
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> done{0};
    if (afterIdle) {
        pool.Submit([&](const std::stop_token&) { done.fetch_add(1); }, false);
        while (done.load() < 1 || pool.Workers() < 1) {
            std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the worker waits, idle
        done.store(0);
    }
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < tasks; ++i) {
        pool.Submit(
            [&](const std::stop_token&) {
                const int now = running.fetch_add(1) + 1;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                volatile std::uint64_t sink = 0;
                for (std::uint64_t r = 0; r < work; ++r) {
                    sink = sink + r * r;
                }
                running.fetch_sub(1);
                done.fetch_add(1);
            },
            false);
    }
    while (done.load() < tasks) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), most.load()};
}

}  // namespace

int RunPoolBench(int argc, char** argv) {
    bool json = false;
    for (int i = 2; i < argc; ++i) {
        json = json || std::strcmp(argv[i], "--json") == 0;
    }
    const int cores = UsableCores();
    const int size = std::max(2, cores);
    const int tasks = std::max(size - 1, 1) * 2;  // two rounds' worth of preparations
    const std::uint64_t work = WorkForAFifth();
    constexpr int kRounds = 5;
    if (json) {
        std::printf("{\"pool\": [");
    } else {
        std::printf(
            "Worker pool, %d cores, pool of %d, %d tasks of about 100 ms each, median of %d\n",
            cores, size, tasks, kRounds);
    }
    bool first = true;
    for (const bool afterIdle : {false, true}) {
        std::vector<double> walls;
        int most = 0;
        for (int round = 0; round < kRounds; ++round) {
            const Burst burst = RunBurst(size, tasks, afterIdle, work);
            walls.push_back(burst.wallMs);
            most = std::max(most, burst.mostAtOnce);
        }
        std::sort(walls.begin(), walls.end());
        const double median = walls[walls.size() / 2];
        const char* start = afterIdle ? "one idle worker" : "fresh";
        if (json) {
            std::printf(
                "%s{\"start\": \"%s\", \"tasks\": %d, \"wall_ms\": %.1f, \"most_at_once\": "
                "%d, \"pool\": %d, \"cores\": %d}",
                first ? "" : ", ", start, tasks, median, most, size, cores);
        } else {
            std::printf("  %-16s %8.1f ms, at most %d at once\n", start, median, most);
        }
        first = false;
    }
    if (json) {
        std::printf("]}\n");
    }
    return 0;
}
