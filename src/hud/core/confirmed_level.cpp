#include "hud/core/confirmed_level.h"

void ConfirmedLevel::read(std::int64_t value)
{
    if (value == 0) {
        candidate = 0;
        count = 0;
        return;
    }
    std::int64_t n = 1;
    if (value == candidate)
        n = count + 1;
    else
        candidate = value;
    if (n >= 4) {
        count = 3;
        level = value;
        return;
    }
    count = n;
    if (n == 3)
        level = value;
}
