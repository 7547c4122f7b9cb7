#include "config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

template <typename T> bool parseNumber(const std::string &text, T &out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string trim(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool apply(Config &c, const std::string &name, const std::string &value, std::string &error)
{
    const auto bad = [&](const char *what) {
        error = "--" + name + ": " + what;
        return false;
    };
    if (name == "listen") {
        c.listen = value;
    } else if (name == "threads") {
        if (!parseNumber(value, c.threads) || c.threads < 0 || c.threads > 256)
            return bad("expected 0 to 256");
    } else if (name == "key-file") {
        c.keyFile = value;
    } else if (name == "upstream") {
        c.upstream = value;
    } else if (name == "upstream-ca") {
        c.upstreamCa = value;
    } else if (name == "redis") {
        c.redis = value;
    } else if (name == "grounds") {
        c.grounds = value;
    } else if (name == "upstream-rate") {
        if (!parseNumber(value, c.upstreamRate) || !(c.upstreamRate > 0))
            return bad("expected calls a second above 0");
    } else if (name == "upstream-burst") {
        if (!parseNumber(value, c.upstreamBurst) || c.upstreamBurst < 4)
            return bad("expected at least 4 (one name takes 4 calls)");
    } else if (name == "upstream-daily") {
        if (!parseNumber(value, c.upstreamDaily) || c.upstreamDaily < 4)
            return bad("expected at least 4 calls a day");
    } else if (name == "instances") {
        if (!parseNumber(value, c.instances) || c.instances < 1 || c.instances > 1000)
            return bad("expected 1 to 1000");
    } else if (name == "queue-ms") {
        if (!parseNumber(value, c.queueMs) || c.queueMs < 0)
            return bad("expected milliseconds");
    } else if (name == "upstream-timeout-ms") {
        if (!parseNumber(value, c.upstreamTimeoutMs) || c.upstreamTimeoutMs < 1)
            return bad("expected milliseconds above 0");
    } else if (name == "client-rate") {
        if (!parseNumber(value, c.clientRate) || c.clientRate < 0)
            return bad("expected requests a second (0 for no limit)");
    } else if (name == "client-burst") {
        if (!parseNumber(value, c.clientBurst) || c.clientBurst < 1)
            return bad("expected at least 1");
    } else if (name == "client-miss-rate") {
        if (!parseNumber(value, c.clientMissRate) || c.clientMissRate < 0)
            return bad("expected fetches a second (0 for no limit)");
    } else if (name == "client-miss-burst") {
        if (!parseNumber(value, c.clientMissBurst) || c.clientMissBurst < 1)
            return bad("expected at least 1");
    } else if (name == "client-buckets") {
        if (!parseNumber(value, c.clientBuckets) || c.clientBuckets < 16)
            return bad("expected at least 16");
    } else if (name == "client-header") {
        c.clientHeader = value;
    } else if (name == "proxies") {
        c.proxies = value;
    } else if (name == "cache-seconds") {
        if (!parseNumber(value, c.cacheSeconds) || c.cacheSeconds < 1 || c.cacheSeconds > 86400)
            return bad("expected 1 to 86400");
    } else if (name == "missing-seconds") {
        if (!parseNumber(value, c.missingSeconds) || c.missingSeconds < 1 || c.missingSeconds > 86400)
            return bad("expected 1 to 86400");
    } else if (name == "redis-timeout-ms") {
        if (!parseNumber(value, c.redisTimeoutMs) || c.redisTimeoutMs < 1 || c.redisTimeoutMs > 10000)
            return bad("expected 1 to 10000 milliseconds");
    } else if (name == "write-timeout-ms") {
        if (!parseNumber(value, c.writeTimeoutMs) || c.writeTimeoutMs < 1)
            return bad("expected milliseconds above 0");
    } else if (name == "max-connections") {
        if (!parseNumber(value, c.maxConnections) || c.maxConnections < 1)
            return bad("expected at least 1");
    } else if (name == "max-connections-per-client") {
        if (!parseNumber(value, c.maxConnectionsPerClient) || c.maxConnectionsPerClient < 1)
            return bad("expected at least 1");
    } else if (name == "drain-ms") {
        if (!parseNumber(value, c.drainMs) || c.drainMs < 0)
            return bad("expected milliseconds");
    } else if (name == "cache-entries") {
        if (!parseNumber(value, c.cacheEntries) || c.cacheEntries < 1)
            return bad("expected at least 1");
    } else if (name == "read-timeout-ms") {
        if (!parseNumber(value, c.readTimeoutMs) || c.readTimeoutMs < 1)
            return bad("expected milliseconds above 0");
    } else if (name == "refresh-hour-kst") {
        // Older configurations set the hour of a daily change-over that the API does not
        // have; the cache now ends after --cache-seconds. Still read, so they start.
        int hour = 0;
        if (!parseNumber(value, hour) || hour < 0 || hour > 23)
            return bad("expected an hour from 0 to 23");
        c.notices.push_back("--refresh-hour-kst is no longer used: cached characters last --cache-seconds");
    } else {
        error = "unknown setting --" + name;
        return false;
    }
    return true;
}

} // namespace

std::optional<Config> parseConfig(const std::vector<std::string> &args, std::string *error)
{
    std::string why;
    const auto fail = [&]() -> std::optional<Config> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    std::vector<std::pair<std::string, std::string>> flags;
    std::string file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help" || arg == "-h") {
            Config help;
            help.help = true;
            return help;
        }
        if (!arg.starts_with("--")) {
            why = "unexpected argument " + arg;
            return fail();
        }
        std::string name = arg.substr(2);
        std::string value;
        if (const std::size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            why = "--" + name + " needs a value";
            return fail();
        }
        if (name == "config")
            file = value;
        else
            flags.emplace_back(name, value);
    }
    Config config;
    if (!file.empty()) {
        std::ifstream in(file);
        if (!in) {
            why = "cannot read the config file " + file;
            return fail();
        }
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            line = trim(line.substr(0, line.find('#')));
            if (line.empty())
                continue;
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos) {
                why = file + ":" + std::to_string(number) + ": expected name = value";
                return fail();
            }
            if (!apply(config, trim(line.substr(0, eq)), trim(line.substr(eq + 1)), why)) {
                why = file + ":" + std::to_string(number) + ": " + why;
                return fail();
            }
        }
    }
    for (const auto &[name, value] : flags)
        if (!apply(config, name, value, why))
            return fail();
    return config;
}

std::string usage()
{
    return R"(maple-hunt-service: personal hunting-ground recommendations from the NEXON Open API

Usage: maple-hunt-service [--config FILE] [--setting VALUE ...]

The API key comes from the environment variable MAPLE_NEXON_API_KEY or from --key-file,
a file readable only by the service's user (chmod 600). It is never logged or echoed.

Settings (flags, or "name = value" lines in the config file; flags win):
  --listen ADDR:PORT        address to serve HTTP on (default 127.0.0.1:8787; put a TLS proxy in front)
  --threads N               worker threads (default: one per core)
  --key-file PATH           file holding the NEXON Open API key
  --upstream URL            API base (default https://open.api.nexon.com/maplestory/v1)
  --upstream-ca PATH        verify the upstream's TLS certificate with these CA certificates
                            instead of the system's (e.g. behind a private TLS proxy)
  --redis redis://HOST:PORT[/DB]
                            share the cache with other instances through Redis (default: in-process)
  --grounds PATH            grounds file (default: resources/Grounds.tsv beside the program or Grounds.tsv in its share dir)
  --redis-timeout-ms N      time limit of one Redis command (default 250); after failures
                            Redis is skipped for a few seconds and the service answers without it

The API key's budget, shared by every instance through Redis (defaults: a development key,
5 calls a second and 1,000 a day; a service key: --upstream-rate 500 --upstream-burst 500
--upstream-daily 20000000). One name costs 4 calls; calls not made are given back.
  --upstream-rate N         API calls a second the key may make (default 5)
  --upstream-burst N        API calls the key may make at once (default 5, at least 4)
  --upstream-daily N        API calls the key may make a day, KST (default 1000)
  --instances N             instances sharing the key; without Redis each spends 1/N (default 1)
  --queue-ms N              how long a fetch may queue for the key's limit before a 503 (default 2000)
  --upstream-timeout-ms N   time limit of one API call, name look-up included (default 5000)
  --cache-seconds N         how long a character is served from the cache (default 900: the API's
                            data trails the game by about 15 minutes)
  --missing-seconds N       how long "no such character" is remembered (default 300)

Clients:
  --client-rate N           requests a second per client address, 0 for no limit (default 2)
  --client-burst N          requests a client may make at once (default 10)
  --client-miss-rate N      requests a second per client that need an API fetch, 0 for no limit
                            (default 0.1, with --client-miss-burst 3: at most 8% of a development key)
  --client-miss-burst N     such requests a client may make at once (default 3)
  --client-buckets N        clients tracked at once; more are refused until some fall idle (default 100000)
  --client-header NAME      take the client address from this header (e.g. X-Real-IP), only on
                            requests from --proxies and only when it is an address
  --proxies LIST            addresses of your proxies, ADDRESS[/BITS] comma-separated
  --max-connections N       client connections in all (default 10000, and below the descriptor limit);
                            idle ones are closed first to make room
  --max-connections-per-client N
                            client connections per address, IPv6 per /64 (default 64)
  --cache-entries N         in-process cache size (default 200000)
  --read-timeout-ms N       a request must arrive within this time (default 10000)
  --write-timeout-ms N      an answer must be taken within this time (default 10000)
  --drain-ms N              on SIGTERM, how long answers in flight may take to finish (default 10000)
  --help                    this text

Endpoints: POST /v1/hunt, GET /healthz, GET /metrics (Prometheus text format).
)";
}

std::optional<std::string> readApiKey(const std::string &keyFile, std::string *error)
{
    const auto fail = [&](const std::string &why) -> std::optional<std::string> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // The key goes into a header: a CR or LF in it would add headers of its own.
    const auto checked = [&](std::string key) -> std::optional<std::string> {
        for (const char ch : key)
            if (static_cast<unsigned char>(ch) < 0x21 || static_cast<unsigned char>(ch) > 0x7e)
                return fail("the API key holds characters an HTTP header cannot carry (spaces, control characters "
                            "or non-ASCII)");
        return key;
    };
    if (const char *env = std::getenv("MAPLE_NEXON_API_KEY"); env && *env)
        return checked(env);
    if (keyFile.empty())
        return fail("no API key: set MAPLE_NEXON_API_KEY or --key-file");
    struct stat info { };
    if (::stat(keyFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail("the key file " + keyFile + " is not a readable regular file");
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return fail("the key file " + keyFile + " must be owned by this user and readable by no one else (chmod 600)");
    std::ifstream in(keyFile);
    std::stringstream text;
    text << in.rdbuf();
    std::string key = trim(text.str());
    if (const std::size_t nl = key.find('\n'); nl != std::string::npos)
        key = trim(key.substr(0, nl));
    if (key.empty())
        return fail("the key file " + keyFile + " is empty");
    return checked(std::move(key));
}
