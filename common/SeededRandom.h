#pragma once
// Deterministic pseudo-random numbers for generated test material (the demo herd, synthetic ADIS
// files, benchmark databases): splitmix64, small, fast and the same on every platform and
// compiler, so that a seed always gives the same herd or file.
#include <cstdint>

class SeededRandom {
public:
    explicit SeededRandom(uint64_t seed) : state_(seed) {}

    uint64_t Next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 to n - 1; n > 0.
    uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }
    // low to high, both included; low <= high.
    int Range(int low, int high) { return low + int(Next() % uint64_t(int64_t(high) - low + 1)); }
    // [0, 1) from the top 53 bits.
    double Unit() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
    bool Chance(double p) { return Unit() < p; }

private:
    uint64_t state_;
};
