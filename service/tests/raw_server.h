#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A loopback TCP peer that behaves as badly as a test needs: each connection is handed to
// `serve` on its own thread (which may answer anything, slowly, or never). Stops on
// destruction, closing what is still open.
class RawServer {
public:
    using Serve = std::function<void(boost::asio::ip::tcp::socket &, const std::atomic<bool> &stopping)>;

    explicit RawServer(Serve serve)
        : serve_(std::move(serve))
        , acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0})
    {
        thread_ = std::thread([this] {
            for (;;) {
                boost::system::error_code ec;
                auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
                acceptor_.accept(*socket, ec);
                if (ec || stopping_)
                    return;
                ++accepted_;
                workers_.emplace_back([this, socket] {
                    serve_(*socket, stopping_);
                    boost::system::error_code ignored;
                    socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
                });
                sockets_.push_back(socket);
            }
        });
    }

    ~RawServer()
    {
        stopping_ = true;
        boost::system::error_code ec;
        // Wake the accept with a connection of our own, then close everything.
        boost::asio::ip::tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
        for (auto &s : sockets_)
            s->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        for (auto &w : workers_)
            w.join();
    }

    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    int accepted() const { return accepted_; }

    // Reads one request head (up to 64 KiB); false when the peer went away.
    static bool readHead(boost::asio::ip::tcp::socket &socket)
    {
        boost::asio::streambuf head(65536);
        boost::system::error_code ec;
        boost::asio::read_until(socket, head, "\r\n\r\n", ec);
        return !ec;
    }

private:
    Serve serve_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
    std::vector<std::thread> workers_;
    std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> sockets_;
};
