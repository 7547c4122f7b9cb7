#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

// The most calls within any one window of this length, of calls in time order (a call and
// one a whole window later are in different windows).
inline std::size_t mostInAnyWindow(const std::vector<std::chrono::steady_clock::time_point> &times,
                                   std::chrono::nanoseconds window)
{
    std::size_t most = 0;
    for (std::size_t first = 0, last = 0; last < times.size(); ++last) {
        while (times[last] - times[first] >= window)
            ++first;
        most = std::max(most, last - first + 1);
    }
    return most;
}
