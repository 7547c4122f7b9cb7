#pragma once

#include <cstdint>

// Confirms a level after the same non-zero reading three times in a row; a failed
// reading (0) restarts the count but never clears the level already confirmed.
class ConfirmedLevel {
public:
    ConfirmedLevel() = default;
    explicit ConfirmedLevel(std::int64_t initialLevel)
        : level(initialLevel)
    {
    }

    // Feeds one reading; 0 means nothing was read.
    void read(std::int64_t value);

private:
    std::int64_t candidate = 0; // the reading being counted; 0 when none
    std::int64_t count = 0; // consecutive equal readings, at most 3

public:
    std::int64_t level = 0; // the confirmed level; 0 until the first confirmation
};
