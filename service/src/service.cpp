#include "service.h"

#include <boost/asio/ip/address.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <charconv>

std::optional<boost::asio::ip::tcp::endpoint> parseListen(const std::string &text)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    unsigned short port = 0;
    const std::string digits = text.substr(colon + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    boost::system::error_code bad;
    const auto address = boost::asio::ip::make_address(host, bad);
    if (bad)
        return std::nullopt;
    return boost::asio::ip::tcp::endpoint(address, port);
}

Service::Service(const Config &config, const Clock &clock, rules::Rules grounds, Log::Sink logSink)
    : config_(config)
    , clock_(clock)
    , grounds_(std::move(grounds))
    , log_(std::move(logSink))
{
}

namespace {

// Client connections the descriptor limit leaves room for, beside the upstream's and
// Redis's sockets and the process's own files.
std::size_t connectionRoom(std::size_t wanted)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    const auto descriptors = static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t reserve = std::clamp<std::size_t>(descriptors / 4, 8, 256);
    return std::min(wanted, descriptors > reserve + 1 ? descriptors - reserve : 1);
}

} // namespace

std::unique_ptr<Service> Service::make(const Config &config, std::string apiKey, rules::Rules grounds,
                                       const Clock &clock, std::string *error, Log::Sink logSink, UpstreamLookUp lookUp)
{
    const auto fail = [&](const std::string &why) -> std::unique_ptr<Service> {
        if (error)
            *error = why;
        return nullptr;
    };
    const auto listen = parseListen(config.listen);
    if (!listen)
        return fail("--listen: expected ADDRESS:PORT, e.g. 127.0.0.1:8787");
    const auto proxies = parseProxies(config.proxies);
    if (!proxies)
        return fail("--proxies: expected addresses, ADDRESS[/BITS] separated by commas");
    std::unique_ptr<Service> s(new Service(config, clock, std::move(grounds), std::move(logSink)));
    if (!config.clientHeader.empty() && proxies->empty())
        s->log_.warn("config",
                     "--client-header " + config.clientHeader
                         + " is ignored: no --proxies are named whose header could be believed");
    std::string why;
    const std::string keyCopy = apiKey;
    s->upstream_ = UpstreamClient::make(UpstreamSettings{config.upstream, std::move(apiKey),
                                                         std::chrono::milliseconds(config.upstreamTimeoutMs),
                                                         config.upstreamCa, std::move(lookUp)},
                                        &why);
    if (!s->upstream_)
        return fail("--upstream: " + why);
    if (!config.redis.empty()) {
        auto settings = parseRedisUrl(config.redis, &why);
        if (!settings)
            return fail("--redis: " + why);
        settings->timeout = std::chrono::milliseconds(config.redisTimeoutMs);
        settings->connections = 4;
        s->redis_ = std::make_unique<RedisClient>(s->io_, std::move(*settings), s->log_, s->metrics_);
        s->shared_ = std::make_unique<SharedStore>(*s->redis_, clock, config.cacheSeconds, s->metrics_, s->log_);
    }
    s->cache_ = makeMemoryCache(clock, config.cacheEntries);
    s->budget_ = std::make_unique<KeyBudget>(
        clock,
        KeyBudget::Settings{config.upstreamRate, config.upstreamBurst, config.upstreamDaily,
                            std::chrono::milliseconds(config.queueMs), config.instances},
        s->redis_.get(), keyCopy, s->metrics_, s->log_);
    s->clients_ = std::make_unique<ClientLimiter>(clock, config.clientRate, config.clientBurst, config.clientBuckets);
    s->misses_
        = std::make_unique<ClientLimiter>(clock, config.clientMissRate, config.clientMissBurst, config.clientBuckets);
    s->hunt_ = std::make_unique<Hunt>(
        s->io_, clock, s->grounds_,
        HuntParts{*s->cache_, s->shared_.get(), *s->budget_, *s->misses_, *s->upstream_, s->metrics_, s->log_},
        HuntSettings{.cacheSeconds = config.cacheSeconds, .missingSeconds = config.missingSeconds});
    try {
        s->server_
            = std::make_unique<Server>(s->io_, *listen, *s->hunt_, *s->clients_, s->metrics_, s->log_,
                                       ServerSettings{.readTimeout = std::chrono::milliseconds(config.readTimeoutMs),
                                                      .writeTimeout = std::chrono::milliseconds(config.writeTimeoutMs),
                                                      .clientHeader = config.clientHeader,
                                                      .proxies = *proxies,
                                                      .maxConnections = connectionRoom(config.maxConnections),
                                                      .maxConnectionsPerClient = config.maxConnectionsPerClient});
    } catch (const boost::system::system_error &e) {
        return fail("cannot listen on " + config.listen + ": " + e.code().message());
    }
    return s;
}

Service::~Service()
{
    stop();
}

void Service::start(int threads)
{
    server_->start();
    for (int i = 0; i < std::max(threads, 1); ++i)
        threads_.emplace_back([this] {
            // A handler that throws is logged and the thread serves on.
            for (;;) {
                try {
                    io_.run();
                    return;
                } catch (const std::exception &e) {
                    metrics_.event(Metrics::Event::WorkerException);
                    log_.warn("worker", std::string("a handler failed: ") + e.what());
                } catch (...) {
                    metrics_.event(Metrics::Event::WorkerException);
                    log_.warn("worker", "a handler failed");
                }
            }
        });
}

void Service::drain(std::chrono::milliseconds bound)
{
    if (threads_.empty())
        return;
    server_->stop();
    const auto until = std::chrono::steady_clock::now() + bound;
    while (server_->open() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop();
}

void Service::stop()
{
    if (threads_.empty())
        return;
    io_.stop();
    for (std::thread &t : threads_)
        t.join();
    threads_.clear();
}
