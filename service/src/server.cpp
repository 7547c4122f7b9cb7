#include "server.h"
#include <utility>

#include "character.h"
#include "request_body.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <charconv>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::size_t bodyLimit = 1024;
constexpr std::size_t headerLimit = 8192;

using Response = Server::Response;

Response make(int status, std::string body, const char *type = "application/json")
{
    Response response{static_cast<http::status>(status), 11};
    response.set(http::field::server, "maple-hunt-service");
    response.set(http::field::content_type, type);
    response.set(http::field::cache_control, "no-store");
    response.body() = std::move(body);
    return response;
}

bool isJson(std::string_view type)
{
    const std::string_view media = type.substr(0, type.find(';'));
    std::string lower;
    for (char c : media)
        if (c != ' ' && c != '\t')
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower == "application/json";
}

} // namespace

bool ProxyNetwork::contains(const asio::ip::address &peer) const
{
    asio::ip::address candidate = peer;
    if (candidate.is_v6() && candidate.to_v6().is_v4_mapped())
        candidate = asio::ip::make_address_v4(asio::ip::v4_mapped, candidate.to_v6());
    if (candidate.is_v4() != address.is_v4())
        return false;
    const auto bytesOf = [](const asio::ip::address &a) {
        std::vector<unsigned char> out;
        if (a.is_v4()) {
            const auto b = a.to_v4().to_bytes();
            out.assign(b.begin(), b.end());
        } else {
            const auto b = a.to_v6().to_bytes();
            out.assign(b.begin(), b.end());
        }
        return out;
    };
    const auto mine = bytesOf(address);
    const auto theirs = bytesOf(candidate);
    for (unsigned bit = 0; bit < prefix; ++bit) {
        const unsigned mask = 0x80u >> (bit % 8);
        if ((mine[bit / 8] & mask) != (theirs[bit / 8] & mask))
            return false;
    }
    return true;
}

std::optional<std::vector<ProxyNetwork>> parseProxies(const std::string &text)
{
    std::vector<ProxyNetwork> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (!item.empty()) {
            ProxyNetwork network;
            std::string address = item;
            const std::size_t slash = item.find('/');
            if (slash != std::string::npos)
                address = item.substr(0, slash);
            boost::system::error_code ec;
            network.address = asio::ip::make_address(address, ec);
            if (ec)
                return std::nullopt;
            const unsigned bits = network.address.is_v4() ? 32 : 128;
            network.prefix = bits;
            if (slash != std::string::npos) {
                const std::string digits = item.substr(slash + 1);
                unsigned prefix = 0;
                const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
                if (err != std::errc() || end != digits.data() + digits.size() || digits.empty() || prefix > bits)
                    return std::nullopt;
                network.prefix = prefix;
            }
            out.push_back(network);
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

Server::Server(asio::io_context &io, asio::ip::tcp::endpoint listen, Hunt &hunt, ClientLimiter &clients,
               Metrics &metrics, Log &log, ServerSettings settings)
    : io_(io)
    , acceptor_(io)
    , hunt_(hunt)
    , clients_(clients)
    , metrics_(metrics)
    , log_(log)
    , settings_(std::move(settings))
    , connections_(settings_.maxConnections, settings_.maxConnectionsPerClient)
{
    acceptor_.open(listen.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(listen);
    acceptor_.listen(asio::socket_base::max_listen_connections);
    local_ = acceptor_.local_endpoint();
}

void Server::start()
{
    asio::co_spawn(acceptor_.get_executor(), accept(), asio::detached);
}

void Server::stop()
{
    stopping_ = true;
    asio::post(acceptor_.get_executor(), [this] {
        beast::error_code ec;
        acceptor_.close(ec);
    });
    connections_.closeIdle();
}

std::string Server::clientOf(const asio::ip::address &peer, std::string_view header) const
{
    if (settings_.clientHeader.empty() || header.empty())
        return clientKey(peer);
    bool trusted = false;
    for (const ProxyNetwork &network : settings_.proxies)
        trusted = trusted || network.contains(peer);
    if (!trusted)
        return clientKey(peer);
    // A list (X-Forwarded-For) ends with the address the proxy itself saw.
    std::string_view value = header.substr(header.rfind(',') == std::string_view::npos ? 0 : header.rfind(',') + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (value.size() > 64)
        return clientKey(peer);
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(std::string(value), ec);
    // Anything but an address counts against the proxy itself.
    return ec ? clientKey(peer) : clientKey(address);
}

asio::awaitable<void> Server::accept()
{
    asio::steady_timer pause(acceptor_.get_executor());
    for (;;) {
        beast::error_code ec;
        asio::ip::tcp::socket socket
            = co_await acceptor_.async_accept(asio::make_strand(io_), asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted || !acceptor_.is_open())
            co_return;
        if (ec) {
            // Out of descriptors (or memory): make room and wait a moment rather than spin.
            metrics_.event(Metrics::Event::AcceptError);
            log_.warn("accept", ec.message());
            if (connections_.shedOne())
                metrics_.event(Metrics::Event::ShedConnection);
            pause.expires_after(std::chrono::milliseconds(50));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        socket.set_option(asio::ip::tcp::no_delay(true), ec);
        const auto peer = socket.remote_endpoint(ec).address();
        if (ec)
            continue;
        int shed = 0;
        auto entry = connections_.open(beast::tcp_stream(std::move(socket)), clientKey(peer), shed);
        for (int i = 0; i < shed; ++i)
            metrics_.event(Metrics::Event::ShedConnection);
        if (!entry) {
            metrics_.event(Metrics::Event::ShedConnection);
            continue; // every connection busy: this one is closed at once
        }
        const auto executor = entry->stream.get_executor();
        asio::co_spawn(executor, session(std::move(entry), peer), asio::detached);
    }
}

asio::awaitable<void> Server::session(std::shared_ptr<Connections::Entry> connection, asio::ip::address peer)
{
    metrics_.connections(1);
    beast::error_code ec;
    beast::tcp_stream &stream = connection->stream;
    beast::flat_buffer buffer(headerLimit + bodyLimit + 1024);
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(headerLimit);
        parser.body_limit(bodyLimit);
        connections_.idle(connection);
        if (stopping_)
            break;
        // The whole request must arrive in time: a client that dribbles is cut off.
        stream.expires_after(settings_.readTimeout);
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        connections_.busy(connection);
        const auto started = std::chrono::steady_clock::now();
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::connection_reset
            || ec == asio::error::eof || ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor)
            break;
        bool keepAlive = false;
        Response response;
        if (ec == http::error::body_limit) {
            response = make(413, encodeError("the body is larger than 1024 bytes"));
        } else if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            response = make(431, encodeError("the header is too large"));
        } else if (ec) {
            response = make(400, encodeError("malformed HTTP request"));
        } else {
            const Request &request = parser.get();
            keepAlive = request.keep_alive() && !stopping_;
            try {
                response = co_await route(request, peer);
            } catch (const std::exception &e) {
                // The connection goes on; the request gets a clear failure.
                metrics_.event(Metrics::Event::WorkerException);
                log_.warn("request",
                          std::string("answering ") + std::string(request.target().substr(0, 64))
                              + " failed: " + e.what());
                response = make(500, encodeError("internal error"));
            }
        }
        response.keep_alive(keepAlive);
        response.prepare_payload();
        metrics_.request(response.result_int(),
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        stream.expires_after(settings_.writeTimeout);
        co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
        if (ec || !keepAlive)
            break;
    }
    connections_.close(connection);
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    metrics_.connections(-1);
}

asio::awaitable<Server::Response> Server::route(const Request &request, const asio::ip::address &peer)
{
    const std::string_view target = request.target();
    const std::string_view path = target.substr(0, target.find('?'));
    Response response;
    if (path == "/v1/hunt") {
        if (request.method() != http::verb::post) {
            response = make(405, encodeError("use POST"));
            response.set(http::field::allow, "POST");
        } else {
            const std::string client
                = clientOf(peer, settings_.clientHeader.empty() ? std::string_view() : request[settings_.clientHeader]);
            response = co_await hunt(request, client);
        }
    } else if (path == "/healthz" || path == "/metrics") {
        if (request.method() != http::verb::get && request.method() != http::verb::head) {
            response = make(405, encodeError("use GET"));
            response.set(http::field::allow, "GET, HEAD");
        } else if (path == "/healthz") {
            // The process answers: nothing here waits on Redis or the API.
            response = make(200, "ok\n", "text/plain; charset=utf-8");
        } else {
            response = make(200, metrics_.render(), "text/plain; version=0.0.4; charset=utf-8");
        }
    } else {
        response = make(404, encodeError("not found"));
    }
    if (request.method() == http::verb::head)
        response.body().clear();
    co_return response;
}

asio::awaitable<Server::Response> Server::hunt(const Request &request, const std::string &client)
{
    if (!clients_.allow(client)) {
        Response response = make(429, encodeError("too many requests from this client"));
        response.set(http::field::retry_after, "1");
        co_return response;
    }
    if (!isJson(request[http::field::content_type]))
        co_return make(415, encodeError("the body must be application/json"));
    if (request["X-Maple-Client"] != "1")
        co_return make(400, encodeError("X-Maple-Client: 1 is required"));
    const HuntRequestParse parsed = parseHuntRequest(request.body());
    if (!parsed.request)
        co_return make(400, encodeError(parsed.error));
    const HuntAnswer answer = co_await hunt_.answer(*parsed.request, client);
    Response response = make(answer.status, answer.body);
    if (answer.status == 200)
        response.set("X-Maple-TTL", std::to_string(answer.ttl));
    if (answer.retryAfter > 0)
        response.set(http::field::retry_after, std::to_string(answer.retryAfter));
    co_return response;
}
