#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Everything the service is told at start: flags, optionally a config file of the same
// settings ("name = value" lines, '#' comments), flags winning over the file. Each
// setting's name, default, check and help line live in one table (config.cpp); a
// Config starts with every default of that table.
struct Config {
    Config();

    std::string listen;
    int threads; // 0: one per core
    std::string keyFile;
    std::string upstream;
    std::string upstreamCa; // empty: the system's certificates
    std::string redis; // empty: in-process cache
    std::string grounds; // empty: the installed Grounds.tsv
    double upstreamRate; // calls a second for the key
    int upstreamBurst;
    std::int64_t upstreamDaily; // calls a day for the key
    int instances; // instances sharing the key
    int queueMs; // how long a fetch may wait for the key's limit before 503
    int upstreamTimeoutMs;
    double clientRate; // requests a second per client (0: no limit)
    int clientBurst;
    double clientMissRate; // requests a second per client that need a fetch (0: no limit)
    int clientMissBurst;
    std::size_t clientBuckets; // clients tracked at once
    std::string clientHeader;
    std::string proxies; // addresses (ADDRESS[/BITS], comma-separated) whose clientHeader is believed
    std::int64_t cacheSeconds;
    std::int64_t missingSeconds;
    std::size_t cacheEntries;
    int redisTimeoutMs;
    int readTimeoutMs;
    int writeTimeoutMs;
    std::size_t maxConnections;
    std::size_t maxConnectionsPerClient;
    int drainMs; // how long a stop waits for answers in flight

    std::vector<std::string> notices; // settings read but no longer used, told once at start
    bool help = false;

    friend bool operator==(const Config &, const Config &) = default;
};

// Reads the command line (and the --config file it names, which must be a regular file);
// nothing with error set on an unknown setting, a malformed or out-of-range value or a
// file that cannot be read.
std::optional<Config> parseConfig(const std::vector<std::string> &args, std::string *error);

// The usage text for --help, from the settings' table.
std::string usage();

// The API key: the environment variable MAPLE_NEXON_API_KEY, else the key file, which
// must be a regular file owned by this user and readable by no one else. Nothing with
// error set otherwise (the message never contains the key).
std::optional<std::string> readApiKey(const std::string &keyFile, std::string *error);
