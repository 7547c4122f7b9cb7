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
    } else if (name == "client-header") {
        c.clientHeader = value;
    } else if (name == "refresh-hour-kst") {
        if (!parseNumber(value, c.refreshHourKst) || c.refreshHourKst < 0 || c.refreshHourKst > 23)
            return bad("expected 0 to 23");
    } else if (name == "cache-entries") {
        if (!parseNumber(value, c.cacheEntries) || c.cacheEntries < 1)
            return bad("expected at least 1");
    } else if (name == "read-timeout-ms") {
        if (!parseNumber(value, c.readTimeoutMs) || c.readTimeoutMs < 1)
            return bad("expected milliseconds above 0");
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
  --threads N               worker threads (default: one per core, two per core with --redis)
  --key-file PATH           file holding the NEXON Open API key
  --upstream URL            API base (default https://open.api.nexon.com/maplestory/v1)
  --upstream-ca PATH        verify the upstream's TLS certificate with these CA certificates
                            instead of the system's (e.g. behind a private TLS proxy)
  --redis redis://HOST:PORT[/DB]
                            share the cache with other instances through Redis (default: in-process)
  --grounds PATH            grounds file (default: resources/Grounds.tsv beside the program or Grounds.tsv in its share dir)
  --upstream-rate N         API calls a second the key may make (default 5)
  --upstream-burst N        API calls the key may make at once (default 20; one name takes 4)
  --queue-ms N              how long a fetch may queue for the key's limit before a 503 (default 2000)
  --upstream-timeout-ms N   time limit of one API call (default 5000)
  --client-rate N           requests a second per client address, 0 for no limit (default 2)
  --client-burst N          requests a client may make at once (default 10)
  --client-header NAME      take the client address from this header (set by your proxy, e.g. X-Real-IP)
  --refresh-hour-kst H      hour (KST) at which the API's daily data changes; the cache ends then (default 0)
  --cache-entries N         in-process cache size (default 200000)
  --read-timeout-ms N       a request must arrive within this time (default 10000)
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
    if (const char *env = std::getenv("MAPLE_NEXON_API_KEY"); env && *env)
        return std::string(env);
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
    return key;
}
