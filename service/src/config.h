#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Everything the service is told at start: flags, optionally a config file of the same
// settings ("name = value" lines, '#' comments), flags winning over the file.
struct Config {
    std::string listen = "127.0.0.1:8787";
    std::vector<std::string> notices; // settings read but no longer used, told once at start
    int threads = 0; // 0: one per core
    std::string keyFile;
    std::string upstream = "https://open.api.nexon.com/maplestory/v1";
    std::string upstreamCa; // empty: the system's certificates
    std::string redis; // empty: in-process cache
    std::string grounds;
    // The key's budget; the defaults are a development key's (a service key: 500 a
    // second, 20,000,000 a day).
    double upstreamRate = 5; // calls a second for the key
    int upstreamBurst = 5;
    std::int64_t upstreamDaily = 1000; // calls a day for the key
    int instances = 1; // instances sharing the key (each spends 1/N on its own without Redis)
    int queueMs = 2000; // how long a fetch may wait for the key's limit before 503
    int upstreamTimeoutMs = 5000;
    double clientRate = 2; // requests a second per client (0: no limit)
    int clientBurst = 10;
    double clientMissRate = 0.1; // requests a second per client that need a fetch (0: no limit)
    int clientMissBurst = 3;
    std::size_t clientBuckets = 100000; // clients tracked at once
    std::string clientHeader;
    std::string proxies; // addresses (ADDRESS[/BITS], comma-separated) whose clientHeader is believed
    std::int64_t cacheSeconds = 900;
    std::int64_t missingSeconds = 300;
    std::size_t cacheEntries = 200000;
    int redisTimeoutMs = 250;
    int readTimeoutMs = 10000;
    int writeTimeoutMs = 10000;
    std::size_t maxConnections = 10000;
    std::size_t maxConnectionsPerClient = 64;
    int drainMs = 10000; // how long a stop waits for answers in flight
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
