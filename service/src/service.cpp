#include "service.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <charconv>

namespace asio = boost::asio;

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
    std::string why;
    std::unique_ptr<Service> s(new Service(config, clock, std::move(grounds), std::move(logSink)));
    if (!s->connect(std::move(apiKey), std::move(lookUp), why) || !s->listen(why)) {
        if (error)
            *error = why;
        return nullptr;
    }
    return s;
}

bool Service::connect(std::string apiKey, UpstreamLookUp lookUp, std::string &why)
{
    const Config &config = config_;
    const std::string keyCopy = apiKey;
    upstream_ = UpstreamClient::make(UpstreamSettings{config.upstream, std::move(apiKey),
                                                      std::chrono::milliseconds(config.upstreamTimeoutMs),
                                                      config.upstreamCa, std::move(lookUp)},
                                     &why);
    if (!upstream_) {
        why = "--upstream: " + why;
        return false;
    }
    if (!config.redis.empty()) {
        auto settings = parseRedisUrl(config.redis, &why);
        if (!settings) {
            why = "--redis: " + why;
            return false;
        }
        settings->timeout = std::chrono::milliseconds(config.redisTimeoutMs);
        settings->connections = 4;
        redis_ = std::make_unique<RedisClient>(io_, std::move(*settings), log_, metrics_);
        shared_ = std::make_unique<SharedStore>(*redis_, clock_, config.cacheSeconds, metrics_, log_);
    }
    cache_ = makeMemoryCache(clock_, config.cacheEntries);
    budget_ = std::make_unique<KeyBudget>(
        clock_,
        KeyBudget::Settings{config.upstreamRate, config.upstreamBurst, config.upstreamDaily,
                            std::chrono::milliseconds(config.queueMs), config.instances},
        redis_.get(), keyCopy, metrics_, log_);
    clients_ = std::make_unique<ClientLimiter>(clock_, config.clientRate, config.clientBurst, config.clientBuckets);
    misses_
        = std::make_unique<ClientLimiter>(clock_, config.clientMissRate, config.clientMissBurst, config.clientBuckets);
    hunt_ = std::make_unique<Hunt>(
        io_, clock_, grounds_, HuntParts{*cache_, shared_.get(), *budget_, *misses_, *upstream_, metrics_, log_},
        HuntSettings{.cacheSeconds = config.cacheSeconds, .missingSeconds = config.missingSeconds});
    return true;
}

bool Service::listen(std::string &why)
{
    const Config &config = config_;
    const auto at = parseListen(config.listen);
    if (!at) {
        why = "--listen: expected ADDRESS:PORT, e.g. 127.0.0.1:8787";
        return false;
    }
    const auto proxies = parseProxies(config.proxies);
    if (!proxies) {
        why = "--proxies: expected addresses, ADDRESS[/BITS] separated by commas";
        return false;
    }
    if (!config.clientHeader.empty() && proxies->empty())
        log_.warn("config",
                  "--client-header " + config.clientHeader
                      + " is ignored: no --proxies are named whose header could be believed");
    try {
        server_
            = std::make_unique<Server>(io_, *at, *hunt_, *clients_, metrics_, log_,
                                       ServerSettings{.readTimeout = std::chrono::milliseconds(config.readTimeoutMs),
                                                      .writeTimeout = std::chrono::milliseconds(config.writeTimeoutMs),
                                                      .clientHeader = config.clientHeader,
                                                      .proxies = *proxies,
                                                      .maxConnections = connectionRoom(config.maxConnections),
                                                      .maxConnectionsPerClient = config.maxConnectionsPerClient});
    } catch (const boost::system::system_error &e) {
        why = "cannot listen on " + config.listen + ": " + e.code().message();
        return false;
    }
    return true;
}

Service::~Service()
{
    stop();
}

asio::awaitable<void> Service::tendBudget()
{
    asio::steady_timer pause(io_);
    for (;;) {
        try {
            co_await budget_->tend();
        } catch (const std::exception &e) {
            log_.warn("budget", std::string("tending the key's budget failed: ") + e.what());
        }
        pause.expires_after(std::chrono::seconds(5));
        boost::system::error_code ec;
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}

void Service::start(int threads)
{
    server_->start();
    asio::co_spawn(io_, tendBudget(), asio::detached);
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
    // What the instance drew of the day and did not spend goes back to the others.
    auto settled = asio::co_spawn(io_, budget_->settle(), asio::use_future);
    settled.wait_for(std::chrono::milliseconds(config_.redisTimeoutMs) * 3);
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
