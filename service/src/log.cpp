/*
 * Builds each warning under the lock but writes it after releasing the lock, so slow output does
 * not block other threads' logging.
 */
#include "log.h"

#include <cstdio>

Log::Log(Sink sink, int perSecond)
    : sink_(std::move(sink))
    , perSecond_(perSecond)
{
}

void Log::warn(const std::string &topic, const std::string &message)
{
    std::string line;
    {
        const std::lock_guard lock(mutex_);
        Topic &t = topics_[topic];
        const auto now = std::chrono::steady_clock::now();
        // The one-second window starts at a line, not on a clock second. The suppressed count
        // outlives the window, so the next line let through can report it.
        if (now - t.second >= std::chrono::seconds(1)) {
            t.second = now;
            t.lines = 0;
        }
        if (t.lines >= perSecond_) {
            ++t.suppressed;
            return;
        }
        ++t.lines;
        line = "maple-hunt-service: " + topic + ": " + message;
        if (t.suppressed > 0) {
            line += " (" + std::to_string(t.suppressed) + " similar lines left out)";
            t.suppressed = 0;
        }
    }
    if (sink_) {
        sink_(line);
        return;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}
