#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

// The service's diagnostics: one line per event on standard error (or a sink, for tests),
// at most `perSecond` lines a second per topic so that a failing Redis or upstream cannot
// flood the log; the lines left out are counted in the next line of that topic.
class Log {
public:
    using Sink = std::function<void(const std::string &line)>;
    explicit Log(Sink sink = {}, int perSecond = 5);

    void warn(const std::string &topic, const std::string &message);

private:
    struct Topic {
        std::chrono::steady_clock::time_point second;
        int lines = 0;
        long suppressed = 0;
    };
    Sink sink_;
    int perSecond_;
    std::mutex mutex_;
    std::unordered_map<std::string, Topic> topics_;
};
