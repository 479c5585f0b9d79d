// Small measuring helpers shared by the benchmark's sections.
#pragma once

#include "support/TestSupport.h"

#include <algorithm>
#include <vector>

struct Stats {
    double median;
    double low;
    double high;
};

// Median and range of the samples (at least one).
inline Stats Summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {median, samples.front(), samples.back()};
}

// This process's high-water mark of resident memory (VmHWM) in KiB, -1 when unknown.
inline long HighWaterKb() {
    return ProcStatusKb("VmHWM:");
}
