#include "upstream.h"
#include <utility>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

std::string percentEncode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool validHeaderValue(std::string_view value)
{
    if (value.empty())
        return false;
    for (const char ch : value)
        if (static_cast<unsigned char>(ch) < 0x21 || static_cast<unsigned char>(ch) > 0x7e)
            return false;
    return true;
}

bool isLoopbackHost(std::string_view host)
{
    if (host == "localhost")
        return true;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(std::string(host), ec);
    return !ec && address.is_loopback();
}

std::optional<UpstreamClient> UpstreamClient::make(UpstreamSettings settings, std::string *error)
{
    const auto fail = [&](const char *why) -> std::optional<UpstreamClient> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    UpstreamClient client;
    std::string_view rest = settings.url;
    if (rest.starts_with("https://")) {
        client.secure_ = true;
        rest.remove_prefix(8);
    } else if (rest.starts_with("http://")) {
        rest.remove_prefix(7);
    } else {
        return fail("the upstream URL must start with https:// or http://");
    }
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    client.basePath_ = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
    while (!client.basePath_.empty() && client.basePath_.back() == '/')
        client.basePath_.pop_back();
    client.port_ = client.secure_ ? "443" : "80";
    // host, host:port, [v6] or [v6]:port
    const std::size_t close = authority.starts_with('[') ? authority.find(']') : std::string_view::npos;
    if (authority.starts_with('[') && close == std::string_view::npos)
        return fail("the upstream URL's IPv6 address lacks its ]");
    const std::size_t colon = close != std::string_view::npos ? authority.find(':', close) : authority.rfind(':');
    if (colon != std::string_view::npos) {
        client.port_ = std::string(authority.substr(colon + 1));
        authority = authority.substr(0, colon);
        if (client.port_.empty() || client.port_.find_first_not_of("0123456789") != std::string::npos)
            return fail("the upstream port must be a number");
    }
    if (close != std::string_view::npos)
        authority = authority.substr(1, close - 1);
    client.host_ = std::string(authority);
    if (client.host_.empty())
        return fail("the upstream URL names no host");
    if (!client.secure_ && !isLoopbackHost(client.host_))
        return fail("http:// would send the API key in clear; use https:// (http:// is only for a loopback host)");
    if (!validHeaderValue(settings.key))
        return fail("the API key holds characters an HTTP header cannot carry (spaces, control characters or "
                    "non-ASCII)");
    if (client.secure_) {
        client.tls_ = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
        boost::system::error_code ec;
        if (settings.caFile.empty())
            client.tls_->set_default_verify_paths(ec);
        else
            client.tls_->load_verify_file(settings.caFile, ec);
        if (ec)
            return fail("cannot load the certificates to verify the upstream with");
        client.tls_->set_verify_mode(asio::ssl::verify_peer);
    }
    client.settings_ = std::move(settings);
    return client;
}

namespace {

// A string body that never holds more than upstreamBodyLimit bytes: a length announced
// above it is refused before anything is reserved, and a body sent without a length is cut
// off as soon as it passes it.
struct BoundedBody {
    using value_type = std::string;

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields> &, value_type &body)
            : body_(body)
        {
        }
        void init(const boost::optional<std::uint64_t> &length, beast::error_code &ec)
        {
            if (length && *length > upstreamBodyLimit)
                ec = http::error::body_limit;
            else
                ec = {};
        }
        template <class Buffers> std::size_t put(const Buffers &buffers, beast::error_code &ec)
        {
            const std::size_t n = asio::buffer_size(buffers);
            if (body_.size() + n > upstreamBodyLimit) {
                ec = http::error::body_limit;
                return 0;
            }
            const std::size_t old = body_.size();
            body_.resize(old + n);
            asio::buffer_copy(asio::buffer(body_.data() + old, n), buffers);
            ec = {};
            return n;
        }
        void finish(beast::error_code &ec) { ec = {}; }

    private:
        value_type &body_;
    };
};

constexpr std::size_t headerLimit = 16 * 1024;

UpstreamAnswer malformed(std::string why)
{
    return UpstreamAnswer{0, {}, std::move(why), UpstreamAnswer::Fault::Malformed, 0};
}

UpstreamAnswer transport(std::string why)
{
    return UpstreamAnswer{0, {}, std::move(why), UpstreamAnswer::Fault::Transport, 0};
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

template <typename Stream>
asio::awaitable<UpstreamAnswer> talk(Stream &stream, const http::request<http::empty_body> &request)
{
    beast::error_code ec;
    co_await http::async_write(stream, request, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return transport("write: " + ec.message());
    // The buffer never grows past a header and a body at their limits.
    beast::flat_buffer buffer(headerLimit + upstreamBodyLimit);
    http::response_parser<BoundedBody> parser;
    parser.header_limit(headerLimit);
    parser.body_limit(upstreamBodyLimit);
    // The head first, so that its length and codings are judged before any body is taken.
    co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == http::error::body_limit)
        co_return malformed("the reply announces a body larger than the " + std::to_string(upstreamBodyLimit)
                            + "-byte limit");
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
        co_return malformed("the reply's head is larger than " + std::to_string(headerLimit) + " bytes");
    if (ec && ec != http::error::end_of_stream && ec != http::error::partial_message
        && ec.category() == http::make_error_code(http::error::bad_target).category())
        co_return malformed("not an HTTP reply (" + ec.message() + ")");
    if (ec)
        co_return transport("read: " + ec.message());
    if (const auto length = parser.content_length(); length && *length > upstreamBodyLimit)
        co_return malformed("the reply announces " + std::to_string(*length) + " bytes, more than the "
                            + std::to_string(upstreamBodyLimit) + "-byte limit");
    const std::string_view coding = parser.get()[http::field::transfer_encoding];
    if (!coding.empty() && !equalsIgnoringCase(coding, "chunked"))
        co_return malformed("the reply is sent with Transfer-Encoding \"" + std::string(coding)
                            + "\"; only chunked is taken");
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == http::error::body_limit || ec == http::error::buffer_overflow)
        co_return malformed("the reply's body is larger than " + std::to_string(upstreamBodyLimit) + " bytes");
    if (ec && ec != http::error::end_of_stream && ec != http::error::partial_message
        && ec.category() == http::make_error_code(http::error::bad_target).category())
        co_return malformed("the reply breaks HTTP (" + ec.message() + ")");
    if (ec)
        co_return transport("read: " + ec.message());
    UpstreamAnswer answer;
    answer.status = static_cast<int>(parser.get().result_int());
    answer.body = std::move(parser.get().body());
    const std::string_view retry = parser.get()[http::field::retry_after];
    std::int64_t seconds = 0;
    if (const auto [end, err] = std::from_chars(retry.data(), retry.data() + retry.size(), seconds);
        err == std::errc() && end == retry.data() + retry.size() && !retry.empty())
        answer.retryAfter = std::clamp<std::int64_t>(seconds, 0, 3600);
    co_return answer;
}

// The end of a name look-up or its deadline, whichever comes first, for one waiter. Every
// step runs on one strand, so the look-up's result, the deadline and the wait may arrive
// on any threads in any order.
class LookUpRace : public std::enable_shared_from_this<LookUpRace> {
public:
    using Endpoints = std::vector<asio::ip::tcp::endpoint>;

    LookUpRace(const asio::any_io_executor &executor, std::chrono::steady_clock::time_point deadline)
        : strand_(asio::make_strand(executor))
        , deadline_(strand_, deadline)
    {
    }

    // Arms the deadline.
    void start()
    {
        deadline_.async_wait(asio::bind_executor(strand_, [self = shared_from_this()](const beast::error_code &ec) {
            if (!ec)
                self->end(asio::error::timed_out, {});
        }));
    }

    // The look-up's result: taken unless the deadline came first.
    void settle(beast::error_code ec, Endpoints found)
    {
        asio::dispatch(strand_, [self = shared_from_this(), ec, found = std::move(found)]() mutable {
            self->deadline_.cancel();
            self->end(ec, std::move(found));
        });
    }

    // Completes with the first outcome, stored in `endpoints` (which must outlive the wait).
    template <typename Token> auto wait(Endpoints &endpoints, Token &&token)
    {
        return asio::async_initiate<Token, void(beast::error_code)>(
            [self = shared_from_this(), &endpoints](auto handler) {
                using Handler = decltype(handler);
                auto owned = std::make_shared<Handler>(std::move(handler));
                asio::dispatch(self->strand_, [self, owned, &endpoints] {
                    self->waiter_ = [owned, &endpoints](beast::error_code ec, Endpoints found) {
                        endpoints = std::move(found);
                        auto executor = asio::get_associated_executor(*owned);
                        asio::post(executor, [owned, ec]() mutable { std::move (*owned)(ec); });
                    };
                    self->deliver();
                });
            },
            token);
    }

private:
    void end(beast::error_code ec, Endpoints found)
    {
        if (ended_)
            return;
        ended_ = true;
        ec_ = ec;
        found_ = std::move(found);
        deliver();
    }
    void deliver()
    {
        if (!ended_ || !waiter_)
            return;
        auto waiter = std::move(waiter_);
        waiter_ = nullptr;
        waiter(ec_, std::move(found_));
    }

    asio::strand<asio::any_io_executor> strand_;
    asio::steady_timer deadline_;
    bool ended_ = false;
    beast::error_code ec_;
    Endpoints found_;
    std::function<void(beast::error_code, Endpoints)> waiter_;
};

http::request<http::empty_body> makeRequest(const std::string &target, const std::string &host, const std::string &key)
{
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, host);
    request.set(http::field::user_agent, "maple-hunt-service");
    request.set(http::field::accept, "application/json");
    request.set("x-nxopen-api-key", key);
    request.keep_alive(false);
    return request;
}

// The gate before a request: nothing when it lets the call go (the deadline moved on by the
// time it took), else why the call is not sent.
asio::awaitable<std::optional<UpstreamAnswer>> pass(const UpstreamGate &gate, beast::tcp_stream &tcp,
                                                    std::chrono::steady_clock::time_point &deadline)
{
    if (!gate)
        co_return std::nullopt;
    const auto started = std::chrono::steady_clock::now();
    if (!co_await gate())
        co_return UpstreamAnswer{
            0, {}, "not sent: the key's limit has no room for it in time", UpstreamAnswer::Fault::NotSent, 0};
    deadline += std::chrono::steady_clock::now() - started;
    tcp.expires_at(deadline);
    co_return std::nullopt;
}

} // namespace

asio::awaitable<UpstreamAnswer> UpstreamClient::get(std::string target, UpstreamGate gate) const
{
    Deadline deadline = std::chrono::steady_clock::now() + settings_.timeout;
    UpstreamAnswer answer = co_await attempt(std::move(target), gate, deadline);
    // The deadline ends an operation as a timeout or, in a race, as a cancellation.
    if (answer.status == 0 && answer.kind == UpstreamAnswer::Fault::Transport
        && std::chrono::steady_clock::now() >= deadline) {
        answer.fault = "timeout: no answer within " + std::to_string(settings_.timeout.count()) + " ms";
        answer.kind = UpstreamAnswer::Fault::Timeout;
    }
    co_return answer;
}

asio::awaitable<std::optional<UpstreamAnswer>>
UpstreamClient::resolve(Deadline deadline, std::vector<asio::ip::tcp::endpoint> &found) const
{
    const auto executor = co_await asio::this_coro::executor;
    // The name look-up counts against the call's deadline: whichever of the two ends first
    // decides. A look-up still running at the deadline is left to end on its own.
    const auto lookUp = std::make_shared<LookUpRace>(executor, deadline);
    lookUp->start();
    auto done = [lookUp](boost::system::error_code error, std::vector<asio::ip::tcp::endpoint> endpoints) {
        lookUp->settle(error, std::move(endpoints));
    };
    if (settings_.lookUp) {
        settings_.lookUp(host_, port_, std::move(done));
    } else {
        auto resolver = std::make_shared<asio::ip::tcp::resolver>(executor);
        resolver->async_resolve(host_, port_,
                                [resolver, done](const boost::system::error_code &error,
                                                 const asio::ip::tcp::resolver::results_type &results) {
                                    std::vector<asio::ip::tcp::endpoint> endpoints;
                                    for (const auto &entry : results)
                                        endpoints.push_back(entry.endpoint());
                                    done(error, std::move(endpoints));
                                });
    }
    beast::error_code ec;
    co_await lookUp->wait(found, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::timed_out)
        co_return UpstreamAnswer{0,
                                 {},
                                 "timeout: the name look-up of " + host_ + " did not end within "
                                     + std::to_string(settings_.timeout.count()) + " ms",
                                 UpstreamAnswer::Fault::Timeout,
                                 0};
    if (ec)
        co_return transport("resolve: " + ec.message());
    if (found.empty())
        co_return transport("resolve: no address for " + host_);
    co_return std::nullopt;
}

asio::awaitable<UpstreamAnswer> UpstreamClient::attempt(std::string target, const UpstreamGate &gate,
                                                        Deadline &deadline) const
{
    std::vector<asio::ip::tcp::endpoint> endpoints;
    if (std::optional<UpstreamAnswer> fault = co_await resolve(deadline, endpoints))
        co_return std::move(*fault);
    beast::tcp_stream tcp(co_await asio::this_coro::executor);
    tcp.expires_at(deadline);
    beast::error_code ec;
    co_await tcp.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return transport("connect: " + ec.message());
    const auto request = makeRequest(basePath_ + target, host_, settings_.key);
    if (!secure_) {
        if (std::optional<UpstreamAnswer> refused = co_await pass(gate, tcp, deadline))
            co_return std::move(*refused);
        co_return co_await talk(tcp, request);
    }
    asio::ssl::stream<beast::tcp_stream &> tls(tcp, *tls_);
    if (!SSL_set_tlsext_host_name(tls.native_handle(), host_.c_str()))
        co_return transport("TLS: cannot set the server name");
    tls.set_verify_callback(asio::ssl::host_name_verification(host_));
    co_await tls.async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return transport("TLS: " + ec.message());
    if (std::optional<UpstreamAnswer> refused = co_await pass(gate, tcp, deadline))
        co_return std::move(*refused);
    co_return co_await talk(tls, request);
}
