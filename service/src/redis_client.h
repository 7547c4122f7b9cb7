#pragma once
#include <utility> // before Asio's awaitable.hpp, which uses std::exchange without it

#include "log.h"
#include "metrics.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One reply of Redis as the service uses it: a value, a Redis error, or no answer at all
// (the connection failed, the command ran past its deadline, or Redis is being skipped).
struct RedisReply {
    enum class Outcome { Value, Error, Failed };
    Outcome outcome = Outcome::Failed;
    bool nil = false;
    long long integer = 0;
    std::string text; // a string, status or error reply; why, when Failed
    std::vector<RedisReply> elements; // an array reply
    bool ok() const { return outcome == Outcome::Value; }
};

// Where Redis is and how patient the service is with it.
struct RedisSettings {
    std::string host = "127.0.0.1"; // an address: the name is looked up once, at start
    int port = 6379;
    int db = 0;
    std::chrono::milliseconds timeout{250}; // one command, sent to answered (and a connect)
    int connections = 2;
    int breakerFailures = 3; // failures in a row that make the service skip Redis …
    std::chrono::milliseconds breakerPause{2000}; // … for this long
    std::size_t replyLimit = 1 << 20; // a reply larger than this drops the connection
};

// redis://host:port[/db] as settings (the host looked up now); nothing with error set when
// malformed or unknown.
std::optional<RedisSettings> parseRedisUrl(const std::string &url, std::string *error);

// An asynchronous Redis client on the service's own event loop (hiredis's asynchronous
// API driven by Asio): a few pipelined connections, each on its own strand, so a command
// never holds an I/O thread. Every command has a deadline; after a few failures in a row
// Redis is skipped for a pause (its commands fail at once), then tried again. Failures are
// logged and counted.
class RedisClient {
public:
    RedisClient(boost::asio::io_context &io, RedisSettings settings, Log &log, Metrics &metrics);
    ~RedisClient();
    RedisClient(const RedisClient &) = delete;
    RedisClient &operator=(const RedisClient &) = delete;

    // Runs one command (its words, binary-safe).
    boost::asio::awaitable<RedisReply> command(std::vector<std::string> args);

    // Whether Redis is being skipped after failures.
    bool skipping() const;

    class Connection;
    struct Completion {
        virtual ~Completion() = default;
        virtual void complete(RedisReply reply) = 0;
    };

private:
    friend class Connection;
    void start(std::vector<std::string> args, std::unique_ptr<Completion> done);
    void succeeded();
    void failed(const std::string &why, bool timeout);

    boost::asio::io_context &io_;
    RedisSettings settings_;
    Log &log_;
    Metrics &metrics_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::atomic<unsigned> next_{0};
    std::atomic<int> failures_{0};
    std::atomic<std::int64_t> skipUntil_{0}; // steady nanoseconds
};
