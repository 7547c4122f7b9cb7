#pragma once
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the upstream's host name becomes addresses: started with the host, the port and
// where to deliver the addresses (or the error), on any thread, at most once.
using UpstreamLookUp = std::function<void(
    const std::string &host, const std::string &port,
    std::function<void(boost::system::error_code, std::vector<boost::asio::ip::tcp::endpoint>)> done)>;

// Asked just before a call's request is sent (its connection is open): whether it may go
// now, waiting as long as it must; a call it refuses is not sent.
using UpstreamGate = std::function<boost::asio::awaitable<bool>()>;

// Where the NEXON Open API is and how to reach it.
struct UpstreamSettings {
    std::string url; // http:// only to a loopback host (--upstream)
    std::string key; // sent as x-nxopen-api-key
    std::chrono::milliseconds timeout{0}; // one call, name look-up to last byte (--upstream-timeout-ms)
    std::string caFile; // trust these certificates instead of the system's (a private proxy; tests)
    UpstreamLookUp lookUp; // empty: the system's resolver (tests put a look-up of their own here)
};

// One answer of the API: the status and body, or a fault (status 0).
struct UpstreamAnswer {
    enum class Fault { None, Transport, Timeout, Malformed, NotSent };
    int status = 0;
    std::string body;
    std::string fault; // when status is 0: what went wrong
    Fault kind = Fault::None;
    std::int64_t retryAfter = 0; // the reply's Retry-After in seconds, when it had one
};

// The largest reply body taken from the API; a reply announcing or sending more is refused
// before it is stored.
inline constexpr std::size_t upstreamBodyLimit = 256 * 1024;

// GET requests to the API, one connection per call, each bounded by the time-out and a
// 256 KiB body. TLS peers are verified against the system's certificates (or caFile) and
// the host name.
class UpstreamClient {
public:
    // Nothing when the URL is not http(s)://host[:port][/path], when it is http:// to a host
    // other than a loopback one (the key would cross the network in clear), or when the key
    // holds characters a header cannot carry (error says why; never the key).
    static std::optional<UpstreamClient> make(UpstreamSettings settings, std::string *error);

    // GET <base path><target>, e.g. target "/id?character_name=…", sent once the gate (if
    // any) lets it; the time spent at the gate does not count against the time limit.
    boost::asio::awaitable<UpstreamAnswer> get(std::string target, UpstreamGate gate = {}) const;

    const std::string &host() const { return host_; }

private:
    using Deadline = std::chrono::steady_clock::time_point;
    UpstreamClient() = default;
    boost::asio::awaitable<UpstreamAnswer> attempt(std::string target, const UpstreamGate &gate,
                                                   Deadline &deadline) const;
    // The upstream's addresses, or the fault that ended the look-up.
    boost::asio::awaitable<std::optional<UpstreamAnswer>>
    resolve(Deadline deadline, std::vector<boost::asio::ip::tcp::endpoint> &found) const;
    UpstreamSettings settings_;
    bool secure_ = false;
    std::string host_;
    std::string port_;
    std::string basePath_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
};

// Whether text may go into an HTTP header value as it is: visible ASCII only (no CR, LF,
// spaces or control characters).
bool validHeaderValue(std::string_view value);

// Whether the host is a loopback address or "localhost".
bool isLoopbackHost(std::string_view host);

// Percent-encoding of a query value (RFC 3986 unreserved characters kept).
std::string percentEncode(std::string_view text);
