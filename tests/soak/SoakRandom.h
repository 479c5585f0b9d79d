// The soak's random numbers, for the user and the churn alike: splitmix64, the same numbers from
// the same seed on every machine and library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int UpTo(int n) {
        return n <= 1 ? 0 : static_cast<int>(Next() % static_cast<std::uint64_t>(n));
    }
    int Between(int low, int high) { return low + UpTo(high - low + 1); }
    bool Chance(int percent) { return UpTo(100) < percent; }
    template <class T>
    const T& Pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(UpTo(static_cast<int>(items.size())))];
    }

  private:
    std::uint64_t state_;
};
