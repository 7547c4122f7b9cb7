/*
 * Runs Redis commands for coroutines over a fixed set of pipelined connections, and stops trying
 * for a while after repeated failures. A command is posted to one connection's strand, formatted
 * into its outbox and matched, in order, with a reply that hiredis parses into this code's own
 * nodes. The reply is converted, checked against the form its command expects and handed to the
 * waiting coroutine. A broken connection fails the commands on it and is opened again by the next
 * one. The failure count and the pause are shared by all connections.
 */
#include "redis_client.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <hiredis/hiredis.h>
#include <hiredis/read.h>
#include <netdb.h>

#include <array>
#include <charconv>
#include <deque>
#include <new>

namespace asio = boost::asio;

namespace {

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

// The whole text must be a decimal number that fits an int: "12x", "+5", an empty text and an
// overflow all give false. On false, out may still have changed ("12x" leaves 12 in it).
bool parseNumber(std::string_view text, int &out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The reply tree hiredis's reader builds through these functions: the service's own nodes,
// so that no reply, however it is framed, makes the reader allocate more than the bytes
// it was sent (an array announcing millions of elements is refused before it is made).
struct Node {
    int type = 0;
    std::string text;
    long long integer = 0;
    std::vector<std::unique_ptr<Node>> children;
};

// Applies to each array by itself: 64 elements pass, while 65 make createArray() return null,
// which the reader reports as an error and take() answers by dropping the connection.
constexpr std::size_t elementLimit = 64;

// Settles who owns a new node. A child belongs to its parent's slot, and the raw pointer returned
// only lets the reader find it again. A root is released to the reader, which frees it through
// freeNode() unless a finished reply passes it on to take().
void *attach(const redisReadTask *task, std::unique_ptr<Node> node)
{
    if (task->parent) {
        auto *parent = static_cast<Node *>(task->parent->obj);
        const auto index = static_cast<std::size_t>(task->idx);
        if (index >= parent->children.size())
            return nullptr;
        parent->children[index] = std::move(node);
        return parent->children[index].get();
    }
    return node.release();
}

// Makes a node of the task's type, lets make fill or refuse it, then attaches it. Null is how the
// C reader learns of a failure, and no exception may pass through its frames, so bad_alloc becomes
// null here.
template <typename Make> void *create(const redisReadTask *task, Make make) noexcept
{
    try {
        auto node = std::make_unique<Node>();
        node->type = task->type;
        if (!make(*node))
            return nullptr;
        return attach(task, std::move(node));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// The reader calls this for bulk strings, statuses and errors alike; the type copied from the task
// tells them apart in convert(). The text is taken by length, so it may hold zero bytes.
void *createString(const redisReadTask *task, char *text, std::size_t length)
{
    return create(task, [&](Node &n) {
        n.text.assign(text, length);
        return true;
    });
}

// hiredis counts an array's elements in an int, later versions in a size_t.
template <typename Count> void *createArray(const redisReadTask *task, Count elements)
{
    return create(task, [&](Node &n) {
        if (elements < 0 || static_cast<std::size_t>(elements) > elementLimit)
            return false;
        n.children.resize(static_cast<std::size_t>(elements));
        return true;
    });
}

void *createInteger(const redisReadTask *task, long long value)
{
    return create(task, [&](Node &n) {
        n.integer = value;
        return true;
    });
}

// A nil bulk string or array: the task is the string's or array's, the node a nil.
void *createNil(const redisReadTask *task)
{
    return create(task, [](Node &n) {
        n.type = REDIS_REPLY_NIL;
        return true;
    });
}

#ifdef REDIS_REPLY_DOUBLE
// A RESP3 double or boolean: a form the service never asks for, kept so that it fails the
// reply's check.
void *createDouble(const redisReadTask *task, double, char *, std::size_t)
{
    return create(task, [](Node &) { return true; });
}
void *createBool(const redisReadTask *task, int)
{
    return create(task, [](Node &) { return true; });
}
#endif

void freeNode(void *node)
{
    delete static_cast<Node *>(node);
}

// Takes the count type out of the createArray pointer, so that nodeFunctions() picks the template
// instance that fits the installed hiredis: a pointer whose second parameter is size_t gives
// createArray<size_t>.
template <typename F> struct SecondParameter;
template <typename R, typename A, typename B> struct SecondParameter<R (*)(A, B)> {
    using type = B;
};

redisReplyObjectFunctions *nodeFunctions()
{
    static redisReplyObjectFunctions functions = [] {
        redisReplyObjectFunctions f{};
        f.createString = &createString;
        f.createArray = &createArray<SecondParameter<decltype(f.createArray)>::type>;
        f.createInteger = &createInteger;
        f.createNil = &createNil;
#ifdef REDIS_REPLY_DOUBLE
        f.createDouble = &createDouble;
        f.createBool = &createBool;
#endif
        f.freeObject = &freeNode;
        return f;
    }();
    return &functions;
}

// The reply as the service uses it, or nothing for a form RESP2 does not have (a push, a
// map, a double: Redis never sends them to a client that did not ask for RESP3).
std::optional<RedisReply> convert(const Node &node)
{
    RedisReply out;
    out.outcome = RedisReply::Outcome::Value;
    switch (node.type) {
    case REDIS_REPLY_STRING:
        out.form = RedisReply::Form::Bulk;
        out.text = node.text;
        return out;
    case REDIS_REPLY_STATUS:
        out.form = RedisReply::Form::Status;
        out.text = node.text;
        return out;
    // An error has the form Status too, so the outcome must be looked at before the form.
    case REDIS_REPLY_ERROR:
        out.outcome = RedisReply::Outcome::Error;
        out.form = RedisReply::Form::Status;
        out.text = node.text;
        return out;
    case REDIS_REPLY_INTEGER:
        out.form = RedisReply::Form::Integer;
        out.integer = node.integer;
        return out;
    case REDIS_REPLY_NIL:
        out.form = RedisReply::Form::Nil;
        out.nil = true;
        return out;
    case REDIS_REPLY_ARRAY:
        out.form = RedisReply::Form::Array;
        for (const auto &child : node.children) {
            if (!child)
                return std::nullopt;
            auto element = convert(*child);
            if (!element)
                return std::nullopt;
            out.elements.push_back(std::move(*element));
        }
        return out;
    default:
        return std::nullopt;
    }
}

struct ReaderFree {
    void operator()(redisReader *r) const { redisReaderFree(r); }
};

} // namespace

// Checks the form and not the content, except that a tagged array must open with a bulk string
// equal to tag. A nil passes only where StatusOrNil is expected. On false, Connection::answer()
// drops the connection, as its replies may no longer line up with the commands.
bool RedisExpect::admits(const RedisReply &reply) const
{
    if (reply.outcome == RedisReply::Outcome::Error)
        return true; // an error answers any command
    switch (form) {
    case Form::Bulk:
        return reply.form == RedisReply::Form::Bulk;
    case Form::Status:
        return reply.form == RedisReply::Form::Status;
    case Form::StatusOrNil:
        return reply.form == RedisReply::Form::Status || reply.form == RedisReply::Form::Nil;
    case Form::Integer:
        return reply.form == RedisReply::Form::Integer;
    case Form::TaggedArray:
        return reply.form == RedisReply::Form::Array && !reply.elements.empty()
            && reply.elements.front().form == RedisReply::Form::Bulk
            && reply.elements.front().text == std::string_view(tag);
    }
    return false;
}

// Takes the URL apart from the right: of cache:6380/2 after the scheme, the slash gives database
// 2, the last colon port 6380, and cache is the host. A port or database left out keeps the
// default in RedisSettings. The call blocks while the name is looked up. On failure the reason
// goes to error, if given, and nothing is returned.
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
    if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        if (!parseNumber(rest.substr(colon + 1), settings.port) || settings.port < 1 || settings.port > 65535)
            return fail("the Redis port must be a number from 1 to 65535");
        host = std::string(rest.substr(0, colon));
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty())
        return fail("the Redis URL names no host");
    // Looked up once here, not on every connect on an I/O thread.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // Only the first address found is kept, as numeric text that open() can parse without another
    // lookup. A later change of the name's address is not noticed.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return fail("cannot look up the Redis host " + host);
    char text[NI_MAXHOST];
    const int rc = ::getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
    ::freeaddrinfo(found);
    if (rc != 0)
        return fail("cannot look up the Redis host " + host);
    settings.host = text;
    return settings;
}

// One pipelined connection, driven on its own strand. Commands are written in order and
// their replies come back in that order: the oldest command's deadline is the
// connection's, and when it passes, or the connection breaks its protocol, the connection
// is dropped with every command on it; the next command connects anew.
class RedisClient::Connection : public std::enable_shared_from_this<RedisClient::Connection> {
public:
    // The socket and the timer are built on the strand and each handler is bound to it, so the
    // members need no lock. Each handler also holds a shared_ptr, which keeps the connection alive
    // until it has run.
    Connection(asio::io_context &io, RedisClient &client)
        : client_(client)
        , strand_(asio::make_strand(io))
        , socket_(strand_)
        , timer_(strand_)
    {
    }

    // RedisClient's destructor has shut the connection down; what is left goes with the
    // event loop, which must not be asked for anything more.
    ~Connection() = default;

    auto strand() const { return strand_; }

    // On the strand.
    void run(const std::vector<std::string> &args, RedisExpect expect, std::unique_ptr<Completion> done)
    {
        if (!queue(args, expect, std::move(done)))
            return;
        // async_connect opens the socket at once, so an open socket without connected_ means a
        // connect under way: the command then waits in outbox_ until the connect handler flushes
        // it.
        if (!socket_.is_open())
            open();
        else if (connected_)
            flush();
        arm();
    }

    // Fails whatever waits, without counting it as Redis's fault (the service is stopping).
    void shutdown(const std::string &why)
    {
        close();
        failAll(why);
    }

private:
    struct Pending {
        std::unique_ptr<Completion> done; // empty for the connection's own SELECT
        RedisExpect expect;
        std::chrono::steady_clock::time_point deadline;
        std::string command; // its first word, for the log
    };

    // Appends the command to outbox_ and its record to pending_, in the same order, which is what
    // lets a bare reply find its command. On false, done was already completed and nothing was
    // queued. The deadline runs from here, so it covers connecting and waiting as well as the
    // answer.
    bool queue(const std::vector<std::string> &args, RedisExpect expect, std::unique_ptr<Completion> done)
    {
        std::vector<const char *> argv;
        std::vector<std::size_t> lengths;
        for (const std::string &a : args) {
            argv.push_back(a.data());
            lengths.push_back(a.size());
        }
        char *formatted = nullptr;
        const int length
            = redisFormatCommandArgv(&formatted, static_cast<int>(argv.size()), argv.data(), lengths.data());
        if (length < 0 || !formatted) {
            done->complete(failedReply("Redis: cannot format the command"));
            return false;
        }
        outbox_.append(formatted, static_cast<std::size_t>(length));
        redisFreeCommand(formatted);
        ++queued_;
        pending_.push_back(Pending{std::move(done), expect,
                                   std::chrono::steady_clock::now() + client_.settings_.timeout,
                                   args.empty() ? std::string() : args.front().substr(0, 16)});
        return true;
    }

    // Starts a connect and returns. run() queues its command first, so a failure here has a
    // command to fail. Each connection gets a new reader, since half a reply left from the last
    // one would garble the next.
    void open()
    {
        const RedisSettings &s = client_.settings_;
        boost::system::error_code ec;
        const auto address = asio::ip::make_address(s.host, ec);
        if (ec) {
            drop("Redis: " + s.host + " is not an address", Metrics::Redis::Failed);
            return;
        }
        // Handlers compare the number they captured with this one and return if it has moved on:
        // an operation cancelled by close() still runs its handler, which must not touch the next
        // connection.
        ++generation_;
        reader_.reset(redisReaderCreateWithFunctions(nodeFunctions()));
        if (!reader_) {
            drop("Redis: out of memory", Metrics::Redis::Failed);
            return;
        }
        if (s.db != 0)
            selectFirst(s.db);
        socket_.async_connect(
            {address, static_cast<unsigned short>(s.port)},
            asio::bind_executor(
                strand_, [self = shared_from_this(), generation = generation_](const boost::system::error_code &error) {
                    if (generation != self->generation_)
                        return;
                    if (error) {
                        self->drop("Redis: cannot connect: " + error.message(), Metrics::Redis::Failed);
                        return;
                    }
                    boost::system::error_code ignored;
                    self->socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
                    self->connected_ = true;
                    self->read();
                    self->flush();
                }));
    }

    // SELECT goes ahead of the commands waiting for the connection.
    void selectFirst(int db)
    {
        const std::string number = std::to_string(db);
        const char *argv[] = {"SELECT", number.c_str()};
        const std::size_t lengths[] = {6, number.size()};
        char *formatted = nullptr;
        const int length = redisFormatCommandArgv(&formatted, 2, argv, lengths);
        if (length < 0 || !formatted)
            return;
        // The bytes go to the front of outbox_ and the record to the front of pending_, or every
        // later reply would meet the wrong command. Both may still change here, as nothing is sent
        // before connected_ is set.
        outbox_.insert(0, formatted, static_cast<std::size_t>(length));
        redisFreeCommand(formatted);
        ++queued_;
        pending_.push_front(Pending{nullptr, RedisExpect{RedisExpect::Form::Status, ""},
                                    std::chrono::steady_clock::now() + client_.settings_.timeout, "SELECT"});
    }

    // Writes all that outbox_ holds in one go, one write at a time: commands that arrive meanwhile
    // gather in outbox_ and the write's handler sends them together. inFlight_ must stay untouched
    // until then, since asio reads from it without copying.
    void flush()
    {
        if (writing_ || outbox_.empty() || !connected_)
            return;
        writing_ = true;
        inFlight_ = std::move(outbox_);
        outbox_.clear();
        // Redis may answer the first of these while the last are still being written.
        sent_ += std::exchange(queued_, 0);
        asio::async_write(socket_, asio::buffer(inFlight_),
                          asio::bind_executor(strand_,
                                              [self = shared_from_this(), generation = generation_](
                                                  const boost::system::error_code &error, std::size_t) {
                                                  if (generation != self->generation_)
                                                      return;
                                                  self->writing_ = false;
                                                  if (error) {
                                                      self->drop("Redis: connection lost: " + error.message(),
                                                                 Metrics::Redis::Failed);
                                                      return;
                                                  }
                                                  self->flush();
                                              }));
    }

    // One read is under way at a time, as buffer_ is reused; the next starts only after take() has
    // fed these bytes to the reader, which copies them.
    void read()
    {
        socket_.async_read_some(asio::buffer(buffer_),
                                asio::bind_executor(strand_,
                                                    [self = shared_from_this(), generation = generation_](
                                                        const boost::system::error_code &error, std::size_t n) {
                                                        if (generation != self->generation_)
                                                            return;
                                                        if (error) {
                                                            self->drop("Redis: connection lost: " + error.message(),
                                                                       Metrics::Redis::Failed);
                                                            return;
                                                        }
                                                        if (self->take(n))
                                                            self->read();
                                                    }));
    }

    // Feeds what arrived to the reader and answers each complete reply's command; false
    // once the connection is dropped.
    bool take(std::size_t n)
    {
        if (redisReaderFeed(reader_.get(), buffer_.data(), n) != REDIS_OK) {
            drop("Redis: out of memory reading a reply", Metrics::Redis::Failed);
            return false;
        }
        for (;;) {
            void *reply = nullptr;
            if (redisReaderGetReply(reader_.get(), &reply) != REDIS_OK) {
                // The message is built before drop() runs, which frees the reader together with
                // its errstr.
                drop(std::string("Redis: not a Redis reply (") + reader_->errstr + ")", Metrics::Redis::ProtocolError);
                return false;
            }
            if (!reply)
                break;
            // On false, drop() has already reset reader_, so nothing below may touch it.
            if (!answer(std::unique_ptr<Node>(static_cast<Node *>(reply))))
                return false;
        }
        // The bytes not yet parsed belong to an unfinished reply. Checked after each read, they
        // can exceed replyLimit by at most one read, 16384 bytes, before the connection goes.
        if (reader_->len - reader_->pos > client_.settings_.replyLimit) {
            drop("Redis: a reply larger than the limit", Metrics::Redis::Failed);
            return false;
        }
        return true;
    }

    // Hands one reply to the oldest command sent; false once the connection is dropped.
    bool answer(std::unique_ptr<Node> node)
    {
        // With three commands in pending_ and two of them sent, a third reply finds sent_ at 0:
        // the third command is still in outbox_, so the reply cannot be its own.
        if (sent_ == 0) {
            drop("Redis: a reply no command asked for", Metrics::Redis::ProtocolError);
            return false;
        }
        // Taken off before the checks, so a drop() below does not reach it: a command with a
        // faulty reply is completed here, once, and failAll() answers the others.
        Pending p = std::move(pending_.front());
        pending_.pop_front();
        --sent_;
        std::optional<RedisReply> reply = convert(*node);
        // admits() needs a converted reply, so that test comes first. It lets an error through for
        // any command, so the third case is there for a refused SELECT, after which the commands
        // behind it would run in the wrong database.
        const char *fault = !reply     ? "not a Redis reply (a form the service never asks for)"
            : !p.expect.admits(*reply) ? "a reply of another form than its command's"
            : !p.done && !reply->ok()  ? "refused"
                                       : nullptr;
        if (fault) {
            const std::string why = "Redis: " + p.command + ": " + fault;
            if (p.done)
                p.done->complete(failedReply(why));
            drop(why, Metrics::Redis::ProtocolError);
            return false;
        }
        if (!p.done)
            return true;
        // An error from Redis reaches the caller as a reply and the connection stays, but it
        // counts towards the pause like other failures. The log gets the first 200 bytes, the
        // caller the whole text.
        if (reply->outcome == RedisReply::Outcome::Error)
            client_.failed("Redis: " + p.command + ": an error reply: " + reply->text.substr(0, 200),
                           Metrics::Redis::ErrorReply);
        else
            client_.succeeded();
        p.done->complete(std::move(*reply));
        arm();
        return true;
    }

    // The connection's own fault: counted and logged once, every command on it failed.
    void drop(const std::string &why, Metrics::Redis kind)
    {
        // Closing comes first: it outdates the handlers and empties the buffers before a caller
        // hears of the failure.
        close();
        client_.failed(why, kind);
        failAll(why);
    }

    // Resets all but pending_, so failAll() must follow, as it does in drop() and shutdown():
    // entries left behind would be matched with the next connection's replies. The generation
    // moves on here as well as in open(), to outdate handlers even if no new connection follows.
    void close()
    {
        ++generation_;
        boost::system::error_code ignored;
        socket_.close(ignored);
        timer_.cancel();
        armed_ = false;
        connected_ = writing_ = false;
        reader_.reset();
        outbox_.clear();
        inFlight_.clear();
        queued_ = sent_ = 0;
    }

    // The entries are moved out first, so pending_ is already empty when the first completion
    // runs.
    void failAll(const std::string &why)
    {
        std::deque<Pending> waiting;
        waiting.swap(pending_);
        for (Pending &p : waiting)
            if (p.done)
                p.done->complete(failedReply(why));
    }

    // Keeps one timer on the oldest command's deadline.
    void arm()
    {
        // An answer does not move the timer: it fires at the old deadline, finds a newer command
        // at the front and is armed again for that one. With a 500 ms timeout, commands queued at
        // 0 and 300 ms and the first answered at 20 ms, it wakes at 500 ms and again at 800 ms.
        if (armed_ || pending_.empty())
            return;
        armed_ = true;
        timer_.expires_at(pending_.front().deadline);
        // The error code needs no look: a wait under way is cancelled only by close(), which has
        // changed the generation by then.
        timer_.async_wait(asio::bind_executor(
            strand_, [self = shared_from_this(), generation = generation_](const boost::system::error_code &) {
                if (generation != self->generation_)
                    return;
                self->armed_ = false;
                if (self->pending_.empty())
                    return;
                if (self->pending_.front().deadline <= std::chrono::steady_clock::now()) {
                    self->drop("Redis: no answer within " + std::to_string(self->client_.settings_.timeout.count())
                                   + " ms",
                               Metrics::Redis::Timeout);
                    return;
                }
                self->arm();
            }));
    }

    RedisClient &client_;
    asio::strand<asio::io_context::executor_type> strand_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    std::unique_ptr<redisReader, ReaderFree> reader_;
    unsigned generation_ = 0; // a handler of an earlier connection finds it changed
    bool connected_ = false;
    bool writing_ = false;
    bool armed_ = false;
    std::string outbox_; // commands formatted and not yet written …
    std::size_t queued_ = 0; // … and how many
    std::string inFlight_; // the bytes being written
    std::size_t sent_ = 0; // commands at the front of pending_ handed to the socket: the ones a reply may answer
    std::deque<Pending> pending_; // oldest first
    std::array<char, 16384> buffer_{};
};

RedisClient::RedisClient(asio::io_context &io, RedisSettings settings, Log &log, Metrics &metrics)
    : io_(io)
    , settings_(std::move(settings))
    , log_(log)
    , metrics_(metrics)
{
    // At least one, as start() takes next_ modulo their number. Nothing connects before the first
    // command.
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
    // The count is of failures in a row over all connections, so one success on any of them clears
    // it.
    failures_ = 0;
    metrics_.redis(Metrics::Redis::Ok);
}

// Counts a failure and, at breakerFailures in a row, begins a pause in which start() turns
// commands away. With breakerFailures at 5, the fifth failure begins the pause and leaves the
// count at 4, so one more failure afterwards begins another, while a success puts it back to 0. A
// protocol error sets the count to 4 first and so reaches 5 by itself.
void RedisClient::failed(const std::string &why, Metrics::Redis kind)
{
    metrics_.redis(kind);
    // A peer that breaks the protocol is not to be believed at all: Redis is skipped at once.
    if (kind == Metrics::Redis::ProtocolError)
        failures_ = settings_.breakerFailures - 1;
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

// Gives commands to the connections in turn. The pause is checked only here, so commands already
// handed to a connection carry on. A command turned away has done completed before this returns.
void RedisClient::start(std::vector<std::string> args, RedisExpect expect, std::unique_ptr<Completion> done)
{
    if (skipping()) {
        metrics_.redis(Metrics::Redis::Skipped);
        done->complete(failedReply("Redis: skipped after recent failures"));
        return;
    }
    const auto &connection = connections_[next_++ % connections_.size()];
    // The posted function owns args and done, keeps the connection alive and runs on its strand,
    // as run() requires.
    asio::post(connection->strand(), [connection, args = std::move(args), expect, done = std::move(done)]() mutable {
        connection->run(args, expect, std::move(done));
    });
}

// Suspends the caller until the reply is in; a failed command also comes back as a RedisReply,
// with the outcome Failed. The lambda may capture args and expect by reference because they live
// in this coroutine's frame, which stays while it is suspended.
asio::awaitable<RedisReply> RedisClient::command(std::vector<std::string> args, RedisExpect expect)
{
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(RedisReply)>(
        [this, &args, &expect](auto handler) {
            using Handler = decltype(handler);
            struct Holder final : Completion {
                explicit Holder(Handler h)
                    : handler(std::move(h))
                {
                }
                void complete(RedisReply reply) override
                {
                    // The executor is read before the handler is moved from. Posting to it resumes
                    // the coroutine later and not in the middle of answer() or failAll(). As the
                    // handler is moved out, complete() may be called only once.
                    auto executor = asio::get_associated_executor(handler);
                    asio::post(executor, [h = std::move(handler), r = std::move(reply)]() mutable { h(std::move(r)); });
                }
                Handler handler;
            };
            start(std::move(args), expect, std::make_unique<Holder>(std::move(handler)));
        },
        asio::use_awaitable);
}
