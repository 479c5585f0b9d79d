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

// The median of per-round ratios ours[i] / theirs[i] and the range of their middle half (the
// quartiles): a ratio of rounds taken side by side, so that a change of the machine's speed
// during the run falls on both of a round alike.
inline Stats RatioOfRounds(const std::vector<double>& ours, const std::vector<double>& theirs) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
        ratios.push_back(ours[i] / theirs[i]);
    }
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    return {median, ratios[n / 4], ratios[n - 1 - n / 4]};
}

// This process's high-water mark of resident memory (VmHWM) in KiB, -1 when unknown.
inline long HighWaterKb() {
    return ProcStatusKb("VmHWM:");
}
