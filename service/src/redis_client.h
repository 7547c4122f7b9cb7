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
    enum class Form { Bulk, Status, Integer, Nil, Array };
    Outcome outcome = Outcome::Failed;
    Form form = Form::Nil;
    bool nil = false;
    long long integer = 0;
    std::string text; // a bulk string, status or error reply; why, when Failed
    std::vector<RedisReply> elements; // an array reply
    bool ok() const { return outcome == Outcome::Value; }
};

// The form a command is answered in. A reply of another form means the replies no longer
// match the commands (something between the service and Redis added or lost one): the
// connection is dropped as for any other fault of the protocol. Scripts answer an array
// whose first element is their own tag, so that no other command's reply passes for theirs.
// (A plain value: it travels into coroutines, which GCC 12 may copy bytewise.)
struct RedisExpect {
    enum class Form { Bulk, Status, StatusOrNil, Integer, TaggedArray };
    Form form = Form::Bulk;
    const char *tag = ""; // for TaggedArray: a literal
    bool admits(const RedisReply &reply) const;
};

// Where Redis is and how patient the service is with it.
struct RedisSettings {
    std::string host = "127.0.0.1"; // an address: the name is looked up once, at start
    int port = 6379;
    int db = 0;
    std::chrono::milliseconds timeout{0}; // one command, sent to answered, and a connect (--redis-timeout-ms)
    int connections = 2;
    int breakerFailures = 3; // failures in a row that make the service skip Redis …
    std::chrono::milliseconds breakerPause{2000}; // … for this long
    std::size_t replyLimit = 1 << 20; // a reply larger than this drops the connection
};

// redis://host:port[/db] as settings (the host looked up now); nothing with error set when
// malformed or unknown.
std::optional<RedisSettings> parseRedisUrl(const std::string &url, std::string *error);

// An asynchronous Redis client on the service's own event loop: a few pipelined
// connections, each on its own strand, so a command never holds an I/O thread. Replies are
// read with hiredis's protocol reader and matched to the commands in the order they were
// sent; a reply nothing asked for, one of another form than its command's, or bytes that
// are not Redis's protocol drop the connection. Every command has a deadline; after a few
// failures in a row (error replies such as OOM or READONLY included) Redis is skipped for
// a pause (its commands fail at once), then tried again. Failures are logged and counted.
class RedisClient {
public:
    RedisClient(boost::asio::io_context &io, RedisSettings settings, Log &log, Metrics &metrics);
    ~RedisClient();
    RedisClient(const RedisClient &) = delete;
    RedisClient &operator=(const RedisClient &) = delete;

    // Runs one command (its words, binary-safe), answered in the expected form.
    boost::asio::awaitable<RedisReply> command(std::vector<std::string> args, RedisExpect expect);

    // Whether Redis is being skipped after failures.
    bool skipping() const;

    class Connection;
    struct Completion {
        virtual ~Completion() = default;
        virtual void complete(RedisReply reply) = 0;
    };

private:
    friend class Connection;
    void start(std::vector<std::string> args, RedisExpect expect, std::unique_ptr<Completion> done);
    void succeeded();
    void failed(const std::string &why, Metrics::Redis kind);

    boost::asio::io_context &io_;
    RedisSettings settings_;
    Log &log_;
    Metrics &metrics_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::atomic<unsigned> next_{0};
    std::atomic<int> failures_{0};
    std::atomic<std::int64_t> skipUntil_{0}; // steady nanoseconds
};
