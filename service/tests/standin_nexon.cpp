#include "standin_nexon.h"
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <nlohmann/json.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using nlohmann::json;

struct StandinNexon::Impl {
    StandinNexon &owner;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
    std::vector<std::thread> threads;
    mutable std::mutex mutex;
    std::map<std::string, Character> byOcid;
    std::vector<std::string> dropped;
    std::vector<std::string> keys;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    std::unique_ptr<asio::ssl::context> tls;
    std::string required; // the key every call must carry, when set
    std::string failingName = "OPENAPI00001";

    explicit Impl(StandinNexon &o)
        : owner(o)
    {
    }

    static std::string query(std::string_view target, std::string_view name)
    {
        const std::size_t q = target.find('?');
        if (q == std::string_view::npos)
            return {};
        std::string_view rest = target.substr(q + 1);
        while (!rest.empty()) {
            const std::size_t amp = rest.find('&');
            const std::string_view pair = rest.substr(0, amp);
            if (pair.substr(0, pair.find('=')) == name) {
                const std::string_view raw = pair.substr(pair.find('=') + 1);
                std::string out;
                for (std::size_t i = 0; i < raw.size(); ++i) {
                    if (raw[i] == '%' && i + 2 < raw.size()) {
                        out += static_cast<char>(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16));
                        i += 2;
                    } else {
                        out += raw[i];
                    }
                }
                return out;
            }
            if (amp == std::string_view::npos)
                break;
            rest = rest.substr(amp + 1);
        }
        return {};
    }

    static std::string lower(std::string s)
    {
        for (char &c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return s;
    }

    std::pair<int, json> answer(std::string_view target)
    {
        const std::string_view path = target.substr(0, target.find('?'));
        const std::lock_guard lock(mutex);
        const auto error = [](int status, const char *name, const char *message) {
            return std::make_pair(status, json{{"error", {{"name", name}, {"message", message}}}});
        };
        if (path == "/maplestory/v1/id") {
            const std::string name = lower(query(target, "character_name"));
            for (const auto &[ocid, c] : byOcid)
                if (lower(c.name) == name)
                    return {200, json{{"ocid", ocid}}};
            return error(400, "OPENAPI00004", "Please input valid parameter");
        }
        if (path != "/maplestory/v1/character/basic" && path != "/maplestory/v1/character/stat"
            && path != "/maplestory/v1/character/symbol-equipment")
            return error(400, "OPENAPI00006", "Please input valid game or api path");
        const auto it = byOcid.find(query(target, "ocid"));
        if (it == byOcid.end())
            return error(400, "OPENAPI00003", "Please input valid id");
        const Character &c = it->second;
        const std::string date = "2026-12-17T00:00+09:00";
        json body;
        if (c.noData) {
            // The date-only reply: the members are there, with nothing in them.
            if (path == "/maplestory/v1/character/basic")
                body = {{"date", date},
                        {"character_name", nullptr},
                        {"world_name", nullptr},
                        {"character_class", nullptr},
                        {"character_level", nullptr},
                        {"character_exp_rate", nullptr}};
            else if (path == "/maplestory/v1/character/stat")
                body = {{"date", date}, {"character_class", nullptr}, {"final_stat", json::array()}};
            else
                body = {{"date", date}, {"character_class", nullptr}, {"symbol", json::array()}};
            return {200, body};
        }
        if (path == "/maplestory/v1/character/basic") {
            body = {{"date", date},
                    {"character_name", c.name},
                    {"world_name", "스카니아"},
                    {"character_gender", "남"},
                    {"character_class", c.job},
                    {"character_class_level", "6"},
                    {"character_level", c.level},
                    {"character_exp", 1234567},
                    {"character_exp_rate", "12.345"},
                    {"character_guild_name", nullptr},
                    {"character_image", "https://example.invalid/i.png"}};
        } else if (path == "/maplestory/v1/character/stat") {
            body = {{"date", date},
                    {"character_class", c.job},
                    {"final_stat",
                     json::array({{{"stat_name", "최소 스탯공격력"}, {"stat_value", "1000"}},
                                  {{"stat_name", "전투력"}, {"stat_value", std::to_string(c.power)}},
                                  {{"stat_name", "아케인포스"}, {"stat_value", "1320"}}})},
                    {"remain_ap", 0}};
            if (c.nullStats)
                body["final_stat"] = nullptr;
        } else if (path == "/maplestory/v1/character/symbol-equipment") {
            json symbols = json::array();
            static const char *rivers[] = {"소멸의 여로", "츄츄 아일랜드", "레헬른", "아르카나", "모라스", "에스페라"};
            for (std::size_t i = 0; i < c.arcane.size(); ++i)
                symbols.push_back({{"symbol_name", std::string("아케인심볼 : ") + rivers[i % 6]},
                                   {"symbol_force", std::to_string(c.arcane[i])},
                                   {"symbol_level", c.arcane[i] / 10}});
            for (std::size_t i = 0; i < c.grand.size(); ++i)
                symbols.push_back({{"symbol_name", "그랜드 어센틱심볼 : 탈라하트"},
                                   {"symbol_force", std::to_string(c.grand[i])},
                                   {"symbol_level", c.grand[i] / 10}});
            static const char *areas[] = {"세르니움", "아르크스", "오디움", "도원경", "아르테리아", "카르시온"};
            for (std::size_t i = 0; i < c.authentic.size(); ++i)
                symbols.push_back({{"symbol_name", std::string("어센틱심볼 : ") + areas[i % 6]},
                                   {"symbol_icon", "https://example.invalid/s.png"},
                                   {"symbol_description", "…"},
                                   {"symbol_force", std::to_string(c.authentic[i])},
                                   {"symbol_level", c.authentic[i] / 10},
                                   {"symbol_growth_count", 0},
                                   {"symbol_require_growth_count", 29}});
            body = {{"date", date}, {"character_class", c.job}, {"symbol", symbols}};
            if (c.nullSymbols)
                body["symbol"] = nullptr;
        }
        for (const std::string &member : dropped)
            body.erase(member);
        return {200, body};
    }

    template <typename Stream> asio::awaitable<void> serve(Stream &stream, beast::tcp_stream &tcp)
    {
        beast::flat_buffer buffer;
        beast::error_code ec;
        for (;;) {
            http::request<http::string_body> request;
            tcp.expires_after(std::chrono::seconds(10));
            co_await http::async_read(stream, buffer, request, asio::redirect_error(asio::use_awaitable, ec));
            if (ec)
                break;
            {
                const std::lock_guard lock(mutex);
                arrivals.push_back(std::chrono::steady_clock::now());
                keys.emplace_back(request["x-nxopen-api-key"]);
            }
            owner.calls_++;
            if (request.target().starts_with("/maplestory/v1/id"))
                owner.idCalls_++;
            if (const int ms = owner.delayMs_.load(); ms > 0) {
                asio::steady_timer pause(tcp.get_executor(), std::chrono::milliseconds(ms));
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            }
            std::pair<int, json> result;
            const int failing = owner.failing_.load();
            std::string requiredKey, failName;
            {
                const std::lock_guard lock(mutex);
                requiredKey = required;
                failName = failingName;
            }
            if (!requiredKey.empty() && request["x-nxopen-api-key"] != requiredKey) {
                result = {400, json{{"error", {{"name", "OPENAPI00005"}, {"message", "Please input valid api key"}}}}};
            } else if (failing != 0 && owner.failCount_.load() != 0) {
                if (owner.failCount_.load() > 0)
                    owner.failCount_--;
                result = {failing, json{{"error", {{"name", failName}, {"message", "stand-in fault"}}}}};
            } else {
                result = answer(request.target());
            }
            http::response<http::string_body> response{static_cast<http::status>(result.first), 11};
            response.set(http::field::content_type, "application/json; charset=utf-8");
            response.body() = result.second.dump();
            response.keep_alive(request.keep_alive());
            response.prepare_payload();
            co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
            if (ec || !request.keep_alive())
                break;
        }
    }

    asio::awaitable<void> session(asio::ip::tcp::socket socket)
    {
        beast::tcp_stream tcp(std::move(socket));
        beast::error_code ec;
        if (!tls) {
            co_await serve(tcp, tcp);
        } else {
            asio::ssl::stream<beast::tcp_stream &> stream(tcp, *tls);
            tcp.expires_after(std::chrono::seconds(10));
            co_await stream.async_handshake(asio::ssl::stream_base::server,
                                            asio::redirect_error(asio::use_awaitable, ec));
            if (!ec) {
                owner.handshakes_++;
                co_await serve(stream, tcp);
            }
        }
        tcp.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    }

    asio::awaitable<void> accept()
    {
        for (;;) {
            beast::error_code ec;
            auto socket
                = co_await acceptor.async_accept(asio::make_strand(io), asio::redirect_error(asio::use_awaitable, ec));
            if (ec)
                co_return;
            auto executor = socket.get_executor();
            asio::co_spawn(executor, session(std::move(socket)), asio::detached);
        }
    }
};

StandinNexon::StandinNexon(unsigned short port, const std::string &certificate, const std::string &key)
    : impl_(std::make_unique<Impl>(*this))
{
    if (!certificate.empty()) {
        impl_->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        impl_->tls->use_certificate_chain_file(certificate);
        impl_->tls->use_private_key_file(key, asio::ssl::context::pem);
    }
    const asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);
    impl_->acceptor.open(at.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor.bind(at);
    impl_->acceptor.listen();
    asio::co_spawn(impl_->io, impl_->accept(), asio::detached);
    for (int i = 0; i < 2; ++i)
        impl_->threads.emplace_back([this] { impl_->io.run(); });
}

StandinNexon::~StandinNexon()
{
    impl_->io.stop();
    for (std::thread &t : impl_->threads)
        t.join();
}

unsigned short StandinNexon::port() const
{
    return impl_->acceptor.local_endpoint().port();
}

void StandinNexon::add(const Character &character)
{
    const std::lock_guard lock(impl_->mutex);
    impl_->byOcid["ocid" + std::to_string(impl_->byOcid.size() + 1) + "e3f"] = character;
}

void StandinNexon::failWith(int status, const std::string &name)
{
    std::string chosen = name;
    if (chosen.empty())
        chosen = status == 429 ? "OPENAPI00007"
            : status == 503    ? "OPENAPI00011"
            : status == 403    ? "OPENAPI00002"
            : status == 400    ? "OPENAPI00004"
                               : "OPENAPI00001";
    {
        const std::lock_guard lock(impl_->mutex);
        impl_->failingName = chosen;
    }
    failCount_ = -1;
    failing_ = status;
}

void StandinNexon::requireKey(const std::string &key)
{
    const std::lock_guard lock(impl_->mutex);
    impl_->required = key;
}

void StandinNexon::drop(const std::string &member)
{
    const std::lock_guard lock(impl_->mutex);
    impl_->dropped.push_back(member);
}

bool StandinNexon::allCallsCarried(const std::string &key) const
{
    const std::lock_guard lock(impl_->mutex);
    for (const std::string &k : impl_->keys)
        if (k != key)
            return false;
    return !impl_->keys.empty();
}

std::vector<std::chrono::steady_clock::time_point> StandinNexon::callTimes() const
{
    const std::lock_guard lock(impl_->mutex);
    return impl_->arrivals;
}
