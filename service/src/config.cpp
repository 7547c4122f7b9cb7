#include "config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <variant>

namespace {

enum class Section { Service, Budget, Clients, Retired };

using Field = std::variant<std::monostate, std::string Config::*, int Config::*, std::int64_t Config::*,
                           std::size_t Config::*, double Config::*>;

// One setting: its flag (--name) and config key (name), where it goes, its default as it
// would be written, the range a number must be in, and its line in --help.
struct Option {
    const char *name;
    Section section;
    Field field;
    const char *fallback;
    double low = 0;
    double high = 0;
    const char *value = "N"; // the value's placeholder in --help
    const char *help = "";
    const char *note = ""; // added to the message when a number is out of range
};

constexpr std::int64_t kDay = 86400;

const Option options[] = {
    {"listen", Section::Service, &Config::listen, "127.0.0.1:8787", 0, 0, "ADDR:PORT",
     "address to serve HTTP on (put a TLS proxy in front)"},
    {"threads", Section::Service, &Config::threads, "0", 0, 256, "N", "worker threads, 0 for one per core"},
    {"key-file", Section::Service, &Config::keyFile, "", 0, 0, "PATH", "file holding the NEXON Open API key"},
    {"upstream", Section::Service, &Config::upstream, "https://open.api.nexon.com/maplestory/v1", 0, 0, "URL",
     "API base"},
    {"upstream-ca", Section::Service, &Config::upstreamCa, "", 0, 0, "PATH",
     "verify the upstream's TLS certificate with these CA certificates\ninstead of the system's (e.g. behind a "
     "private TLS proxy)"},
    {"redis", Section::Service, &Config::redis, "", 0, 0, "redis://HOST:PORT[/DB]",
     "share the cache and the key's budget with other instances through Redis\n(without it: in-process)"},
    {"grounds", Section::Service, &Config::grounds, "", 0, 0, "PATH",
     "grounds file (without it: resources/Grounds.tsv beside the program\nor Grounds.tsv in its share dir)"},
    {"redis-timeout-ms", Section::Service, &Config::redisTimeoutMs, "250", 1, 10000, "N",
     "time limit of one Redis command; after failures Redis is skipped\nfor a few seconds and the service answers "
     "without it"},

    {"upstream-rate", Section::Budget, &Config::upstreamRate, "5", 0.0001, 100000, "N",
     "API calls a second the key may make"},
    {"upstream-burst", Section::Budget, &Config::upstreamBurst, "5", 4, 100000, "N",
     "API calls the key may make at once", " (one name takes 4 calls)"},
    {"upstream-daily", Section::Budget, &Config::upstreamDaily, "1000", 4, 1e12, "N",
     "API calls the key may make a day, KST"},
    {"instances", Section::Budget, &Config::instances, "1", 1, 1000, "N",
     "instances sharing the key: each owns 1/N of its rate (what is left is\nshared through Redis), and 1/N of the "
     "day without Redis"},
    {"queue-ms", Section::Budget, &Config::queueMs, "2000", 0, 600000, "N",
     "how long a fetch may queue for the key's limit before a 503"},
    {"upstream-timeout-ms", Section::Budget, &Config::upstreamTimeoutMs, "5000", 1, 600000, "N",
     "time limit of one API call, name look-up included"},
    {"cache-seconds", Section::Budget, &Config::cacheSeconds, "900", 1, kDay, "N",
     "how long a character is served from the cache (the API's data\ntrails the game by about 15 minutes)"},
    {"missing-seconds", Section::Budget, &Config::missingSeconds, "300", 1, kDay, "N",
     "how long \"no such character\" is remembered"},

    {"client-rate", Section::Clients, &Config::clientRate, "2", 0, 1e6, "N",
     "requests a second per client address, 0 for no limit"},
    {"client-burst", Section::Clients, &Config::clientBurst, "10", 1, 1e6, "N", "requests a client may make at once"},
    {"client-miss-rate", Section::Clients, &Config::clientMissRate, "0.1", 0, 1e6, "N",
     "requests a second per client that need an API fetch, 0 for no limit\n(0.1 with --client-miss-burst 3: at "
     "most 8% of a development key)"},
    {"client-miss-burst", Section::Clients, &Config::clientMissBurst, "3", 1, 1e6, "N",
     "such requests a client may make at once"},
    {"client-buckets", Section::Clients, &Config::clientBuckets, "100000", 16, 1e8, "N",
     "clients tracked at once; beyond, the least recently seen is forgotten"},
    {"client-header", Section::Clients, &Config::clientHeader, "", 0, 0, "NAME",
     "take the client address from this header (e.g. X-Real-IP), only on\nrequests from --proxies and only when it "
     "is an address"},
    {"proxies", Section::Clients, &Config::proxies, "", 0, 0, "LIST",
     "addresses of your proxies, ADDRESS[/BITS] comma-separated"},
    {"max-connections", Section::Clients, &Config::maxConnections, "10000", 1, 1e7, "N",
     "client connections in all (and below the descriptor limit);\nidle ones are closed first to make room"},
    {"max-connections-per-client", Section::Clients, &Config::maxConnectionsPerClient, "64", 1, 1e7, "N",
     "client connections per address, IPv6 per /64"},
    {"cache-entries", Section::Clients, &Config::cacheEntries, "200000", 1, 1e8, "N", "in-process cache size"},
    {"read-timeout-ms", Section::Clients, &Config::readTimeoutMs, "10000", 1, 3600000, "N",
     "a request must arrive within this time"},
    {"write-timeout-ms", Section::Clients, &Config::writeTimeoutMs, "10000", 1, 3600000, "N",
     "an answer must be taken within this time"},
    {"drain-ms", Section::Clients, &Config::drainMs, "10000", 0, 3600000, "N",
     "on SIGTERM, SIGINT or SIGHUP, how long answers in flight may take"},

    // Older configurations set the hour of a daily change-over that the API does not have;
    // the cache now ends after --cache-seconds. Still read and checked, so they start.
    {"refresh-hour-kst", Section::Retired, std::monostate{}, "", 0, 23, "N",
     "--refresh-hour-kst is no longer used: cached characters last --cache-seconds"},
};

constexpr std::size_t configFileLimit = 1 << 20;

const Option *find(const std::string &name)
{
    for (const Option &o : options)
        if (name == o.name)
            return &o;
    return nullptr;
}

std::string trim(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string shown(double number)
{
    std::ostringstream out;
    out.precision(12);
    out << number;
    return out.str();
}

// A whole number within the option's range, or why not.
template <typename T> std::optional<std::string> readWhole(const Option &o, const std::string &text, T &out)
{
    using Wide = std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>;
    Wide value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || static_cast<double>(value) < o.low
        || static_cast<double>(value) > o.high)
        return "expected a whole number from " + shown(o.low) + " to " + shown(o.high) + o.note;
    out = static_cast<T>(value);
    return std::nullopt;
}

// A finite number within the option's range, or why not.
std::optional<std::string> readNumber(const Option &o, const std::string &text, double &out)
{
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < o.low
        || value > o.high)
        return "expected a number from " + shown(o.low) + " to " + shown(o.high) + o.note;
    out = value;
    return std::nullopt;
}

// Sets the option in the config; why not, when the value does not pass its check.
std::optional<std::string> set(Config &c, const Option &o, const std::string &text)
{
    return std::visit(
        [&](auto field) -> std::optional<std::string> {
            using F = decltype(field);
            if constexpr (std::is_same_v<F, std::monostate>) {
                int hour = 0;
                if (auto why = readWhole(o, text, hour))
                    return why;
                c.notices.emplace_back(o.help);
                return std::nullopt;
            } else if constexpr (std::is_same_v<F, std::string Config::*>) {
                c.*field = text;
                return std::nullopt;
            } else if constexpr (std::is_same_v<F, double Config::*>) {
                return readNumber(o, text, c.*field);
            } else {
                return readWhole(o, text, c.*field);
            }
        },
        o.field);
}

bool apply(Config &c, const std::string &name, const std::string &value, std::string &error)
{
    const Option *o = find(name);
    if (!o) {
        error = "unknown setting --" + name;
        return false;
    }
    if (auto why = set(c, *o, value)) {
        error = "--" + name + ": " + *why + ", not \"" + value.substr(0, 40) + "\"";
        return false;
    }
    return true;
}

// What the command line says: its settings in order, the config file, or --help.
struct Arguments {
    std::vector<std::pair<std::string, std::string>> flags;
    std::string file;
    bool help = false;
};

std::optional<Arguments> readArguments(const std::vector<std::string> &args, std::string &error)
{
    Arguments out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help" || arg == "-h") {
            out.help = true;
            return out;
        }
        if (!arg.starts_with("--")) {
            error = "unexpected argument " + arg;
            return std::nullopt;
        }
        std::string name = arg.substr(2);
        std::string value;
        if (const std::size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = "--" + name + " needs a value";
            return std::nullopt;
        }
        if (name == "config")
            out.file = value;
        else
            out.flags.emplace_back(name, value);
    }
    return out;
}

// The config file's text: a regular file (a folder, a device or a pipe is refused before
// it is opened) of at most a megabyte.
std::optional<std::string> readConfigFile(const std::string &file, std::string &error)
{
    struct stat info { };
    if (::stat(file.c_str(), &info) != 0) {
        error = "cannot read the config file " + file;
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "the config file " + file + " is not a regular file";
        return std::nullopt;
    }
    if (static_cast<std::size_t>(info.st_size) > configFileLimit) {
        error = "the config file " + file + " is larger than a megabyte";
        return std::nullopt;
    }
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        error = "cannot read the config file " + file;
        return std::nullopt;
    }
    return text.str();
}

bool applyConfigFile(Config &config, const std::string &file, std::string &error)
{
    const std::optional<std::string> text = readConfigFile(file, error);
    if (!text)
        return false;
    std::istringstream in(*text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        const std::size_t eq = line.find('=');
        std::string why = "expected name = value";
        if (eq == std::string::npos || !apply(config, trim(line.substr(0, eq)), trim(line.substr(eq + 1)), why)) {
            error = file + ":" + std::to_string(number) + ": " + why;
            return false;
        }
    }
    return true;
}

// "  --name VALUE" and its help, the help's later lines under its first.
void describe(std::string &out, const Option &o)
{
    constexpr std::size_t column = 28;
    std::string head = std::string("  --") + o.name + " " + o.value;
    head += head.size() + 2 <= column ? std::string(column - head.size(), ' ') : "\n" + std::string(column, ' ');
    std::string help = o.help;
    if (*o.fallback) {
        // On the help's last line, or under it when that line would grow too long.
        const std::string shown = std::string("(default ") + o.fallback + ")";
        const std::size_t last = help.rfind('\n');
        const std::size_t width = column + help.size() - (last == std::string::npos ? 0 : last + 1);
        help += (width + shown.size() + 1 > 100 ? "\n" : " ") + shown;
    }
    for (std::size_t nl = help.find('\n'); nl != std::string::npos; nl = help.find('\n', nl + column + 1))
        help.insert(nl + 1, column, ' ');
    out += head + help + "\n";
}

} // namespace

Config::Config()
{
    for (const Option &o : options)
        if (o.section != Section::Retired && set(*this, o, o.fallback))
            throw std::logic_error(std::string("the default of --") + o.name + " fails its own check");
}

std::optional<Config> parseConfig(const std::vector<std::string> &args, std::string *error)
{
    std::string why;
    const auto fail = [&]() -> std::optional<Config> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const std::optional<Arguments> arguments = readArguments(args, why);
    if (!arguments)
        return fail();
    Config config;
    if (arguments->help) {
        config.help = true;
        return config;
    }
    if (!arguments->file.empty() && !applyConfigFile(config, arguments->file, why))
        return fail();
    for (const auto &[name, value] : arguments->flags)
        if (!apply(config, name, value, why))
            return fail();
    return config;
}

std::string usage()
{
    std::string out = R"(maple-hunt-service: personal hunting-ground recommendations from the NEXON Open API

Usage: maple-hunt-service [--config FILE] [--setting VALUE ...]

The API key comes from the environment variable MAPLE_NEXON_API_KEY or from --key-file,
a file readable only by the service's user (chmod 600). It is never logged or echoed.

Settings (flags, or "name = value" lines in the config file, a regular file; flags win):
)";
    const auto section = [&](Section which) {
        for (const Option &o : options)
            if (o.section == which)
                describe(out, o);
    };
    section(Section::Service);
    out += R"(
The API key's budget, shared by every instance through Redis (defaults: a development key,
5 calls a second and 1,000 a day; a service key: --upstream-rate 500 --upstream-burst 500
--upstream-daily 20000000). One name costs 4 calls; calls not made are given back.
)";
    section(Section::Budget);
    out += "\nClients:\n";
    section(Section::Clients);
    out += R"(  --help                    this text

Endpoints: POST /v1/hunt, GET /healthz, GET /metrics (Prometheus text format).
)";
    return out;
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
