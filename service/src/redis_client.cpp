/*
 * Runs Redis commands for coroutines without blocking the I/O threads. command() wraps the
 * coroutine's handler in a Completion, start() picks a connection in turn and posts to its strand,
 * and Connection::run gives the command to hiredis and queues a Pending for it. Asio reports when
 * the socket is ready, hiredis then reads or writes, and onReply completes the oldest Pending. The
 * connections share one failure count in the client: enough failures in a row make start() answer
 * at once for a while, without Redis. parseRedisUrl is the exception that blocks, on a name
 * lookup.
 */
#include "redis_client.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <hiredis/async.h>
#include <hiredis/hiredis.h>
#include <netdb.h>

#include <charconv>
#include <deque>

namespace asio = boost::asio;

namespace {

// A plain number that skipUntil_ can be compared with. The steady clock keeps a change of the wall
// clock from stretching or cutting the pause.
std::int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

RedisReply failedReply(std::string why)
{
    RedisReply r;
    r.outcome = RedisReply::Outcome::Failed;
    r.text = std::move(why);
    return r;
}

// Copies the whole reply, because hiredis frees its own once the callback returns. Error describes
// only the reply it is set on: an error inside an array marks that element and leaves the array a
// Value.
RedisReply convert(const redisReply *reply, int depth = 0)
{
    RedisReply out;
    out.outcome = RedisReply::Outcome::Value;
    switch (reply->type) {
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS:
        out.text.assign(reply->str, reply->len);
        break;
    case REDIS_REPLY_ERROR:
        out.outcome = RedisReply::Outcome::Error;
        out.text.assign(reply->str, reply->len);
        break;
    case REDIS_REPLY_INTEGER:
        out.integer = reply->integer;
        break;
    case REDIS_REPLY_NIL:
        out.nil = true;
        break;
    case REDIS_REPLY_ARRAY:
        // Bounds the recursion: the outermost array is depth 0, and an array at depth 4 comes back
        // without its elements.
        if (depth < 4)
            for (std::size_t i = 0; i < reply->elements; ++i)
                out.elements.push_back(convert(reply->element[i], depth + 1));
        break;
    default:
        break;
    }
    return out;
}

// The whole text has to be a number: "12x", an empty text and a value beyond int are refused.
bool parseNumber(std::string_view text, int &out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

} // namespace

std::optional<RedisSettings> parseRedisUrl(const std::string &url, std::string *error)
{
    const auto fail = [&](const std::string &why) -> std::optional<RedisSettings> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    constexpr std::string_view scheme = "redis://";
    std::string_view rest = url;
    if (rest.substr(0, scheme.size()) != scheme)
        return fail("the Redis URL must start with redis://");
    rest.remove_prefix(scheme.size());
    RedisSettings settings;
    if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
        if (!parseNumber(rest.substr(slash + 1), settings.db) || settings.db < 0)
            return fail("the Redis database must be a number");
        rest = rest.substr(0, slash);
    }
    std::string host(rest);
    // The last colon is the one before the port: "[::1]:6380" splits into "[::1]" and 6380, and
    // the brackets come off below.
    if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        if (!parseNumber(rest.substr(colon + 1), settings.port) || settings.port < 1 || settings.port > 65535)
            return fail("the Redis port must be a number from 1 to 65535");
        host = std::string(rest.substr(0, colon));
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty())
        return fail("the Redis URL names no host");
    // hiredis would look the name up on every connect, on an I/O thread: once here instead.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // AF_UNSPEC lets both IPv4 and IPv6 through, and the first address found is used. It stays
    // fixed in the settings, so a later change of the name's address is not noticed.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return fail("cannot look up the Redis host " + host);
    char text[NI_MAXHOST];
    const int rc = ::getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
    ::freeaddrinfo(found);
    // The address list is already freed on both paths; text holds its own copy of the numeric
    // address.
    if (rc != 0)
        return fail("cannot look up the Redis host " + host);
    settings.host = text;
    return settings;
}

// One pipelined hiredis connection, driven on its own strand. Replies come in the order
// the commands went out, so the oldest command's deadline is the connection's: when it
// passes, the connection is dropped with everything on it, and the next command connects
// anew.
class RedisClient::Connection : public std::enable_shared_from_this<RedisClient::Connection> {
public:
    Connection(asio::io_context &io, RedisClient &client)
        : client_(client)
        , strand_(asio::make_strand(io))
        , socket_(strand_)
        , timer_(strand_)
    {
    }

    ~Connection() { shutdown("the service is stopping"); }

    // Work on the hiredis context goes through this strand, because hiredis does no locking of its
    // own.
    auto strand() const { return strand_; }

    // On the strand.
    void run(std::vector<std::string> args, std::unique_ptr<Completion> done)
    {
        // Connections are opened on demand: by the first command, and by the first one after a
        // drop. When open() fails it leaves context_ null and the reason in why_.
        if (!context_)
            open();
        if (!context_) {
            done->complete(failedReply(why_));
            return;
        }
        // Separate lengths let arguments hold any bytes, zeros included. hiredis copies them into
        // its output buffer, and holds them there while the connection is still being made, so
        // args may go away when run() returns.
        std::vector<const char *> argv;
        std::vector<std::size_t> lengths;
        for (const std::string &a : args) {
            argv.push_back(a.data());
            lengths.push_back(a.size());
        }
        if (redisAsyncCommandArgv(context_, &Connection::onReply, nullptr, static_cast<int>(argv.size()), argv.data(),
                                  lengths.data())
            != REDIS_OK) {
            done->complete(failedReply("Redis: cannot queue the command"));
            return;
        }
        // Queued only after hiredis has accepted the command. onReply matches replies by position,
        // so an entry for a refused command would hand later replies to the wrong callers.
        pending_.push_back(Pending{std::move(done), std::chrono::steady_clock::now() + client_.settings_.timeout});
        arm();
    }

    // Drops the connection and fails whatever waits on it (on the strand, or when nothing
    // else runs).
    void shutdown(const std::string &why)
    {
        // Set before the free, because onReply takes its message from why_ when hiredis has no
        // error of its own.
        why_ = why;
        if (redisAsyncContext *c = context_) {
            // Cleared first, so that nothing reached from the callbacks of the free finds a
            // context that is being torn down.
            context_ = nullptr;
            redisAsyncFree(c); // fails the commands in hiredis's queue through onReply
        }
        release();
        // Fails what onReply did not take. Each entry leaves the queue before its completion is
        // called.
        while (!pending_.empty()) {
            Pending p = std::move(pending_.front());
            pending_.pop_front();
            if (p.done)
                p.done->complete(failedReply(why));
        }
    }

private:
    struct Pending {
        std::unique_ptr<Completion> done; // empty for the connection's own SELECT
        std::chrono::steady_clock::time_point deadline;
    };

    void open()
    {
        const RedisSettings &s = client_.settings_;
        redisAsyncContext *c = redisAsyncConnect(s.host.c_str(), s.port);
        // Null means hiredis had no memory for a context; otherwise err tells, and the context
        // still has to be freed.
        if (!c || c->err) {
            why_ = std::string("Redis: cannot connect: ") + (c ? c->errstr : "out of memory");
            if (c)
                redisAsyncFree(c);
            client_.failed(why_, false);
            return;
        }
        // A wait started on the previous socket may still report later; it carries the old number
        // and is then ignored.
        ++generation_;
        context_ = c;
        // data serves the reply and connection callbacks, ev.data the event hooks. Both are needed
        // before the first call that makes hiredis ask for events.
        c->data = this;
        c->ev.data = this;
        c->ev.addRead = [](void *p) {
            auto *self = static_cast<Connection *>(p);
            self->reading_ = true;
            self->waitFor(asio::posix::stream_descriptor::wait_read, self->waitingRead_);
        };
        // Only lowers the flag. A wait already running is not cancelled; its handler looks at the
        // flag and leaves hiredis alone.
        c->ev.delRead = [](void *p) { static_cast<Connection *>(p)->reading_ = false; };
        c->ev.addWrite = [](void *p) {
            auto *self = static_cast<Connection *>(p);
            self->writing_ = true;
            self->waitFor(asio::posix::stream_descriptor::wait_write, self->waitingWrite_);
        };
        c->ev.delWrite = [](void *p) { static_cast<Connection *>(p)->writing_ = false; };
        // hiredis also calls this when it tears the context down by itself after an error, so
        // context_ does not outlive what it points to.
        c->ev.cleanup = [](void *p) {
            auto *self = static_cast<Connection *>(p);
            self->context_ = nullptr;
            self->release();
        };
        boost::system::error_code ec;
        // Has to come before the connect callback is set: that call asks for a write event at
        // once, and waitFor ignores requests while the socket is not open.
        socket_.assign(c->c.fd, ec);
        redisAsyncSetConnectCallback(c, [](const redisAsyncContext *ac, int status) {
            auto *self = static_cast<Connection *>(ac->data);
            if (status != REDIS_OK) {
                // hiredis frees the context after this.
                self->why_ = std::string("Redis: cannot connect: ") + ac->errstr;
                // The next command then opens a new connection. Commands already queued on this
                // one are failed by hiredis through onReply with a null reply.
                self->context_ = nullptr;
                self->client_.failed(self->why_, false);
            }
        });
        redisAsyncSetDisconnectCallback(c, [](const redisAsyncContext *ac, int status) {
            auto *self = static_cast<Connection *>(ac->data);
            self->context_ = nullptr;
            // REDIS_OK marks a disconnect that was asked for, which is not a failure to count.
            if (status != REDIS_OK)
                self->client_.failed(std::string("Redis: connection lost: ") + ac->errstr, false);
        });
        // Sent before open() returns, so it goes out ahead of the command that caused the connect.
        // Its entry without a Completion keeps pending_ in step with hiredis's replies.
        if (s.db != 0) {
            const std::string db = std::to_string(s.db);
            const char *argv[] = {"SELECT", db.c_str()};
            const std::size_t lengths[] = {6, db.size()};
            redisAsyncCommandArgv(c, &Connection::onReply, nullptr, 2, argv, lengths);
            pending_.push_back(Pending{nullptr, std::chrono::steady_clock::now() + s.timeout});
            arm();
        }
    }

    // Allows one wait per direction. waiting is the connection's own waitingRead_ or
    // waitingWrite_, and the handler may keep a reference to it because it also keeps the
    // connection alive.
    void waitFor(asio::posix::stream_descriptor::wait_type type, bool &waiting)
    {
        if (waiting || !socket_.is_open())
            return;
        waiting = true;
        socket_.async_wait(
            type,
            asio::bind_executor(strand_,
                                [self = shared_from_this(), type, generation = generation_,
                                 &waiting](const boost::system::error_code &ec) {
                                    // Cleared before hiredis runs, since the calls below can ask
                                    // for a new wait through addRead or addWrite. If they do, the
                                    // waitFor at the end finds it running and returns.
                                    waiting = false;
                                    // Covers a cancelled wait, a wait from an earlier socket and a
                                    // connection dropped in the meantime.
                                    if (ec || generation != self->generation_ || !self->context_)
                                        return;
                                    const bool read = type == asio::posix::stream_descriptor::wait_read;
                                    if (read ? self->reading_ : self->writing_) {
                                        if (read)
                                            redisAsyncHandleRead(self->context_);
                                        else
                                            redisAsyncHandleWrite(self->context_);
                                    }
                                    // context_ is tested again because the call above may have
                                    // ended the connection. Checking the reader's buffer after
                                    // each read limits how much an unfinished reply can pile up in
                                    // memory.
                                    if (self->context_ && read
                                        && self->context_->c.reader->len > self->client_.settings_.replyLimit) {
                                        self->client_.failed("Redis: a reply larger than the limit", false);
                                        self->shutdown("Redis: a reply larger than the limit");
                                        return;
                                    }
                                    // An Asio wait reports once, so it is started again for as
                                    // long as hiredis still wants this kind of event.
                                    if (self->context_ && (read ? self->reading_ : self->writing_))
                                        self->waitFor(type, waiting);
                                }));
    }

    // hiredis's cleanup hook: the socket is hiredis's to close, not Asio's.
    void release()
    {
        // Gives the descriptor up without closing it and cancels the waits on it, whose handlers
        // then return with an error. A second call finds the socket closed to Asio and only resets
        // the flags.
        if (socket_.is_open())
            socket_.release();
        reading_ = writing_ = false;
    }

    static void onReply(redisAsyncContext *ac, void *reply, void *)
    {
        auto *self = static_cast<Connection *>(ac->data);
        if (self->pending_.empty())
            return;
        // Taken by position: hiredis calls back in the order the commands were queued, and a
        // command that fails with the connection comes through here too, so the front entry is the
        // right one.
        Pending p = std::move(self->pending_.front());
        self->pending_.pop_front();
        // A null reply means the connection is going away. ac->err is set when hiredis saw the
        // error; after shutdown() it is not, and why_ tells the reason, such as a timeout.
        if (!reply) {
            const std::string why = ac->err ? std::string("Redis: ") + ac->errstr : self->why_;
            if (p.done)
                p.done->complete(failedReply(why.empty() ? "Redis: connection lost" : why));
            return;
        }
        RedisReply converted = convert(static_cast<redisReply *>(reply));
        if (!p.done) {
            if (!converted.ok())
                self->why_ = "Redis: SELECT refused: " + converted.text;
            return;
        }
        // An error reply counts as a success here, because Redis did answer; the failure count is
        // about reaching it.
        self->client_.succeeded();
        p.done->complete(std::move(converted));
    }

    // Keeps one timer on the oldest command's deadline.
    void arm()
    {
        // One wait is enough: the same timeout is added to each send time, so the front entry is
        // due first.
        if (armed_ || pending_.empty())
            return;
        armed_ = true;
        timer_.expires_at(pending_.front().deadline);
        timer_.async_wait(asio::bind_executor(strand_, [self = shared_from_this()](const boost::system::error_code &) {
            self->armed_ = false;
            if (self->pending_.empty())
                return;
            // The clock decides, not the error code. With a timeout of 100 ms and commands sent at
            // 0 and 60 ms, the timer fires at 100; if the first was answered by then, the second
            // is due at 160 and the timer is set again.
            if (self->pending_.front().deadline <= std::chrono::steady_clock::now()) {
                const std::string why
                    = "Redis: no answer within " + std::to_string(self->client_.settings_.timeout.count()) + " ms";
                self->client_.failed(why, true);
                // Replies carry no number to match them by, so one late command cannot be given up
                // alone; the whole connection goes.
                self->shutdown(why);
                return;
            }
            self->arm();
        }));
    }

    // A plain reference: the client has to outlive any handler that still uses the connection.
    RedisClient &client_;
    asio::strand<asio::io_context::executor_type> strand_;
    asio::posix::stream_descriptor socket_;
    asio::steady_timer timer_;
    redisAsyncContext *context_ = nullptr;
    unsigned generation_ = 0;
    // hiredis's event hooks set these flags; a wait on the socket runs while one is set.
    bool reading_ = false;
    bool writing_ = false;
    bool waitingRead_ = false;
    bool waitingWrite_ = false;
    bool armed_ = false;
    // The latest reason for a failure, given to commands that fail without an error from hiredis.
    std::string why_;
    std::deque<Pending> pending_;
};

RedisClient::RedisClient(asio::io_context &io, RedisSettings settings, Log &log, Metrics &metrics)
    : io_(io)
    , settings_(std::move(settings))
    , log_(log)
    , metrics_(metrics)
{
    // At least one connection is made, as start() divides by their number. None of them connects
    // yet.
    for (int i = 0; i < std::max(1, settings_.connections); ++i)
        connections_.push_back(std::make_shared<Connection>(io_, *this));
}

RedisClient::~RedisClient()
{
    // The I/O threads have stopped: nothing else touches the connections now.
    for (auto &c : connections_)
        c->shutdown("the service is stopping");
}

bool RedisClient::skipping() const
{
    return steadyNanos() < skipUntil_.load();
}

void RedisClient::succeeded()
{
    // Only failures in a row count towards a pause; one answer starts the count again.
    failures_ = 0;
    metrics_.redis(Metrics::Redis::Ok);
}

void RedisClient::failed(const std::string &why, bool timeout)
{
    metrics_.redis(timeout ? Metrics::Redis::Timeout : Metrics::Redis::Failed);
    // With breakerFailures at 3, the first two failures are only logged. The third starts the
    // pause and leaves the count at 2, so a failure after it starts another, while an answer
    // brings the count back to 0.
    if (++failures_ >= settings_.breakerFailures) {
        const auto pause = std::chrono::duration_cast<std::chrono::nanoseconds>(settings_.breakerPause).count();
        skipUntil_ = steadyNanos() + pause;
        // One more failure after the pause skips Redis again at once.
        failures_ = settings_.breakerFailures - 1;
        log_.warn("redis", why + "; skipping Redis for " + std::to_string(settings_.breakerPause.count()) + " ms");
    } else {
        log_.warn("redis", why);
    }
}

void RedisClient::start(std::vector<std::string> args, std::unique_ptr<Completion> done)
{
    // Tested before a connection is chosen, so a skipped command costs no strand hop and no socket
    // work.
    if (skipping()) {
        metrics_.redis(Metrics::Redis::Skipped);
        done->complete(failedReply("Redis: skipped after recent failures"));
        return;
    }
    // Takes the connections in turn. The lambda copies the shared pointer, which keeps the
    // connection alive until the posted work has run.
    const auto &connection = connections_[next_++ % connections_.size()];
    asio::post(connection->strand(), [connection, args = std::move(args), done = std::move(done)]() mutable {
        connection->run(std::move(args), std::move(done));
    });
}

asio::awaitable<RedisReply> RedisClient::command(std::vector<std::string> args)
{
    // Capturing args by reference works because it is a parameter of this coroutine and lives in
    // its frame while the co_await is pending.
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(RedisReply)>(
        [this, &args](auto handler) {
            using Handler = decltype(handler);
            // Hides the handler's type, known only inside this lambda, behind Completion, so that
            // start() and Connection need not be templates.
            struct Holder final : Completion {
                explicit Holder(Handler h)
                    : handler(std::move(h))
                {
                }
                void complete(RedisReply reply) override
                {
                    // Read before the handler is moved away. Posting resumes the coroutine on its
                    // own executor, and not inside a hiredis callback on the connection's strand.
                    // The handler is moved out, so complete() may be called only once.
                    auto executor = asio::get_associated_executor(handler);
                    asio::post(executor, [h = std::move(handler), r = std::move(reply)]() mutable { h(std::move(r)); });
                }
                Handler handler;
            };
            start(std::move(args), std::make_unique<Holder>(std::move(handler)));
        },
        asio::use_awaitable);
}
