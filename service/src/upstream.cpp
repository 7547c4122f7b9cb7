#include "upstream.h"
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <openssl/ssl.h>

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
    if (const std::size_t colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
        client.port_ = std::string(authority.substr(colon + 1));
        authority = authority.substr(0, colon);
        if (client.port_.empty() || client.port_.find_first_not_of("0123456789") != std::string::npos)
            return fail("the upstream port must be a number");
    }
    client.host_ = std::string(authority);
    if (client.host_.empty())
        return fail("the upstream URL names no host");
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

template <typename Stream>
asio::awaitable<UpstreamAnswer> exchange(Stream &stream, beast::tcp_stream &timed,
                                         const http::request<http::empty_body> &request)
{
    UpstreamAnswer answer;
    beast::error_code ec;
    co_await http::async_write(stream, request, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        answer.fault = "write: " + ec.message();
        co_return answer;
    }
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(256 * 1024);
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        answer.fault = "read: " + ec.message();
        co_return answer;
    }
    (void)timed;
    answer.status = static_cast<int>(parser.get().result_int());
    answer.body = std::move(parser.get().body());
    co_return answer;
}

} // namespace

asio::awaitable<UpstreamAnswer> UpstreamClient::get(std::string target) const
{
    const auto started = std::chrono::steady_clock::now();
    UpstreamAnswer answer = co_await attempt(std::move(target));
    // The stream's deadline ends an operation as a timeout or, in a race, as a cancellation.
    if (answer.status == 0 && std::chrono::steady_clock::now() - started >= settings_.timeout)
        answer.fault = "timeout: no answer within " + std::to_string(settings_.timeout.count()) + " ms";
    co_return answer;
}

asio::awaitable<UpstreamAnswer> UpstreamClient::attempt(std::string target) const
{
    const auto executor = co_await asio::this_coro::executor;
    beast::error_code ec;
    asio::ip::tcp::resolver resolver(executor);
    const auto deadline = settings_.timeout;
    beast::tcp_stream tcp(executor);
    tcp.expires_after(deadline);
    const auto endpoints = co_await resolver.async_resolve(host_, port_, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return UpstreamAnswer{0, {}, "resolve: " + ec.message()};
    co_await tcp.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return UpstreamAnswer{0, {}, "connect: " + ec.message()};

    http::request<http::empty_body> request{http::verb::get, basePath_ + target, 11};
    request.set(http::field::host, host_);
    request.set(http::field::user_agent, "maple-hunt-service");
    request.set(http::field::accept, "application/json");
    request.set("x-nxopen-api-key", settings_.key);
    request.keep_alive(false);

    if (!secure_)
        co_return co_await exchange(tcp, tcp, request);

    asio::ssl::stream<beast::tcp_stream &> tls(tcp, *tls_);
    if (!SSL_set_tlsext_host_name(tls.native_handle(), host_.c_str()))
        co_return UpstreamAnswer{0, {}, "TLS: cannot set the server name"};
    tls.set_verify_callback(asio::ssl::host_name_verification(host_));
    co_await tls.async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    if (ec)
        co_return UpstreamAnswer{0, {}, "TLS: " + ec.message()};
    co_return co_await exchange(tls, tcp, request);
}
