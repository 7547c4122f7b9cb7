#pragma once
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <optional>
#include <string>

// Where the NEXON Open API is and how to reach it.
struct UpstreamSettings {
    std::string url = "https://open.api.nexon.com/maplestory/v1"; // http:// only for loopback tests
    std::string key; // sent as x-nxopen-api-key
    std::chrono::milliseconds timeout{5000}; // one call, connect to last byte
    std::string caFile; // trust these certificates instead of the system's (a private proxy; tests)
};

// One answer of the API: the status and body, or a transport fault (status 0).
struct UpstreamAnswer {
    int status = 0;
    std::string body;
    std::string fault; // when status is 0
};

// GET requests to the API, one connection per call, each bounded by the time-out and a
// 256 KiB body. TLS peers are verified against the system's certificates (or caFile) and
// the host name.
class UpstreamClient {
public:
    // Nothing when the URL is not http(s)://host[:port][/path] (error says why).
    static std::optional<UpstreamClient> make(UpstreamSettings settings, std::string *error);

    // GET <base path><target>, e.g. target "/id?character_name=…".
    boost::asio::awaitable<UpstreamAnswer> get(std::string target) const;

    const std::string &host() const { return host_; }

private:
    UpstreamClient() = default;
    boost::asio::awaitable<UpstreamAnswer> attempt(std::string target) const;
    UpstreamSettings settings_;
    bool secure_ = false;
    std::string host_;
    std::string port_;
    std::string basePath_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
};

// Percent-encoding of a query value (RFC 3986 unreserved characters kept).
std::string percentEncode(std::string_view text);
