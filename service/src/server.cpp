#include "server.h"
#include <utility>

#include "character.h"
#include "request_body.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::size_t bodyLimit = 1024;
constexpr std::size_t headerLimit = 8192;

using Response = http::response<http::string_body>;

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

Server::Server(asio::io_context &io, asio::ip::tcp::endpoint listen, Hunt &hunt, ClientLimiter &clients,
               Metrics &metrics, ServerSettings settings)
    : io_(io)
    , acceptor_(io)
    , hunt_(hunt)
    , clients_(clients)
    , metrics_(metrics)
    , settings_(std::move(settings))
{
    acceptor_.open(listen.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(listen);
    acceptor_.listen(asio::socket_base::max_listen_connections);
}

void Server::start()
{
    asio::co_spawn(acceptor_.get_executor(), accept(), asio::detached);
}

void Server::stop()
{
    asio::post(acceptor_.get_executor(), [this] {
        beast::error_code ec;
        acceptor_.close(ec);
    });
}

asio::awaitable<void> Server::accept()
{
    for (;;) {
        beast::error_code ec;
        asio::ip::tcp::socket socket
            = co_await acceptor_.async_accept(asio::make_strand(io_), asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted || !acceptor_.is_open())
            co_return;
        if (ec)
            continue; // e.g. out of descriptors for a moment; the next accept may succeed
        socket.set_option(asio::ip::tcp::no_delay(true), ec);
        const auto executor = socket.get_executor();
        asio::co_spawn(executor, session(std::move(socket)), asio::detached);
    }
}

asio::awaitable<void> Server::session(asio::ip::tcp::socket socket)
{
    beast::error_code ec;
    const std::string peer = socket.remote_endpoint(ec).address().to_string();
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(headerLimit);
        parser.body_limit(bodyLimit);
        // The whole request must arrive in time: a client that dribbles is cut off.
        stream.expires_after(settings_.readTimeout);
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        const auto started = std::chrono::steady_clock::now();
        Response response;
        bool keepAlive = false;
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::connection_reset
            || ec == asio::error::eof) {
            break;
        } else if (ec == http::error::body_limit) {
            response = make(413, encodeError("the body is larger than 1024 bytes"));
        } else if (ec == http::error::header_limit) {
            response = make(431, encodeError("the header is too large"));
        } else if (ec) {
            response = make(400, encodeError("malformed HTTP request"));
        } else {
            const auto &request = parser.get();
            keepAlive = request.keep_alive();
            const std::string_view target = request.target();
            const std::string_view path = target.substr(0, target.find('?'));
            const std::string client
                = settings_.clientHeader.empty() || request.find(settings_.clientHeader) == request.end()
                ? peer
                : std::string(request[settings_.clientHeader]);
            if (path == "/v1/hunt") {
                if (request.method() != http::verb::post) {
                    response = make(405, encodeError("use POST"));
                    response.set(http::field::allow, "POST");
                } else if (!clients_.allow(client)) {
                    response = make(429, encodeError("too many requests from this client"));
                    response.set(http::field::retry_after, "1");
                } else if (!isJson(request[http::field::content_type])) {
                    response = make(415, encodeError("the body must be application/json"));
                } else if (request["X-Maple-Client"] != "1") {
                    response = make(400, encodeError("X-Maple-Client: 1 is required"));
                } else {
                    const HuntRequestParse parsed = parseHuntRequest(request.body());
                    if (!parsed.request) {
                        response = make(400, encodeError(parsed.error));
                    } else {
                        const HuntAnswer answer = co_await hunt_.answer(*parsed.request);
                        response = make(answer.status, answer.body);
                        if (answer.status == 200)
                            response.set("X-Maple-TTL", std::to_string(answer.ttl));
                        if (answer.retryAfter > 0)
                            response.set(http::field::retry_after, std::to_string(answer.retryAfter));
                    }
                }
            } else if (path == "/healthz" || path == "/metrics") {
                if (request.method() != http::verb::get && request.method() != http::verb::head) {
                    response = make(405, encodeError("use GET"));
                    response.set(http::field::allow, "GET, HEAD");
                } else if (path == "/healthz") {
                    response = make(200, "ok\n", "text/plain; charset=utf-8");
                } else {
                    response = make(200, metrics_.render(), "text/plain; version=0.0.4; charset=utf-8");
                }
            } else {
                response = make(404, encodeError("not found"));
            }
            if (request.method() == http::verb::head)
                response.body().clear();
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
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
}
