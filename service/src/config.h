#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Everything the service is told at start: flags, optionally a config file of the same
// settings ("name = value" lines, '#' comments), flags winning over the file.
struct Config {
    std::string listen = "127.0.0.1:8787";
    int threads = 0; // 0: one per core
    std::string keyFile;
    std::string upstream = "https://open.api.nexon.com/maplestory/v1";
    std::string upstreamCa; // empty: the system's certificates
    std::string redis; // empty: in-process cache
    std::string grounds;
    double upstreamRate = 5; // calls a second for the key
    int upstreamBurst = 20;
    int queueMs = 2000; // how long a fetch may wait for the key's limit before 503
    int upstreamTimeoutMs = 5000;
    double clientRate = 2; // requests a second per client (0: no limit)
    int clientBurst = 10;
    std::string clientHeader;
    int refreshHourKst = 0;
    std::size_t cacheEntries = 200000;
    int readTimeoutMs = 10000;
    bool help = false;
};

// Reads the command line (and the --config file it names); nothing with error set on an
// unknown setting, a malformed value or an unreadable file.
std::optional<Config> parseConfig(const std::vector<std::string> &args, std::string *error);

// The usage text for --help.
std::string usage();

// The API key: the environment variable MAPLE_NEXON_API_KEY, else the key file, which
// must be a regular file owned by this user and readable by no one else. Nothing with
// error set otherwise (the message never contains the key).
std::optional<std::string> readApiKey(const std::string &keyFile, std::string *error);
