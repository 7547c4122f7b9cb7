#include "service.h"

#include <boost/asio/ip/address.hpp>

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

Service::Service(const Config &config, const Clock &clock, grounds::Grounds grounds)
    : config_(config)
    , clock_(clock)
    , grounds_(std::move(grounds))
{
}

std::unique_ptr<Service> Service::make(const Config &config, std::string apiKey, grounds::Grounds grounds,
                                       const Clock &clock, std::string *error)
{
    const auto fail = [&](const std::string &why) -> std::unique_ptr<Service> {
        if (error)
            *error = why;
        return nullptr;
    };
    const auto listen = parseListen(config.listen);
    if (!listen)
        return fail("--listen: expected ADDRESS:PORT, e.g. 127.0.0.1:8787");
    std::unique_ptr<Service> s(new Service(config, clock, std::move(grounds)));
    std::string why;
    s->upstream_
        = UpstreamClient::make(UpstreamSettings{config.upstream, std::move(apiKey),
                                                std::chrono::milliseconds(config.upstreamTimeoutMs), config.upstreamCa},
                               &why);
    if (!s->upstream_)
        return fail("--upstream: " + why);
    if (config.redis.empty())
        s->cache_ = makeMemoryCache(clock, config.cacheEntries);
    else if (!(s->cache_ = makeRedisCache(clock, config.redis, 500, &why)))
        return fail("--redis: " + why);
    s->limiter_ = std::make_unique<RateLimiter>(clock, config.upstreamRate, config.upstreamBurst,
                                                std::chrono::milliseconds(config.queueMs));
    s->clients_ = std::make_unique<ClientLimiter>(clock, config.clientRate, config.clientBurst);
    s->hunt_ = std::make_unique<Hunt>(s->io_, clock, s->grounds_, *s->cache_, *s->limiter_, *s->upstream_, s->metrics_,
                                      HuntSettings{.refreshHourKst = config.refreshHourKst});
    try {
        s->server_
            = std::make_unique<Server>(s->io_, *listen, *s->hunt_, *s->clients_, s->metrics_,
                                       ServerSettings{.readTimeout = std::chrono::milliseconds(config.readTimeoutMs),
                                                      .writeTimeout = std::chrono::milliseconds(config.readTimeoutMs),
                                                      .clientHeader = config.clientHeader});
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
        threads_.emplace_back([this] { io_.run(); });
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
