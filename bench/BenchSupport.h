// Helpers shared by the benchmarks.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrion {

// Empties the processor caches (call it with the timing paused) by writing a buffer twice
// the size of the last-level cache the system reports (at least 64 MB, at most 2 GB;
// virtual machines may report the cache of the whole host processor). A user's click,
// deletion or statistics window comes after seconds of other work, not straight after the
// same operation on the same data; and the two report sizes then start alike. Warm, an
// 8,192-record report stays in the faster caches between iterations while a
// 65,534-record one cannot, and the time ratio measures the cache sizes as much as the
// work.
inline void EvictCaches() {
    static std::vector<std::uint64_t> junk = [] {
        const long reported = sysconf(_SC_LEVEL3_CACHE_SIZE);
        const std::size_t lastLevel = reported > 0 ? static_cast<std::size_t>(reported) : 0;
        const std::size_t bytes =
            std::clamp<std::size_t>(2 * lastLevel, std::size_t{64} << 20, std::size_t{2} << 30);
        return std::vector<std::uint64_t>(bytes / sizeof(std::uint64_t));
    }();
    for (std::uint64_t& word : junk) ++word;
    benchmark::ClobberMemory();
}

}  // namespace kestrion
