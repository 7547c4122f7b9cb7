#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// The client a connection or request is counted against: an IPv4 address as it is, an
// IPv6 address by its /64 (one subscriber's usual allocation), a v4-mapped one as IPv4.
std::string clientKey(const boost::asio::ip::address &address);

// The open client connections, with a cap in total and per client. A connection waiting
// for its next request is idle; when a cap is reached the oldest idle connection (of that
// client, for the per-client cap) is shed to make room, and only when none is idle is the
// new connection refused.
class Connections {
public:
    struct Entry {
        explicit Entry(boost::beast::tcp_stream s, std::string c)
            : stream(std::move(s))
            , client(std::move(c))
        {
        }
        boost::beast::tcp_stream stream;
        std::string client;
        bool idle = true; // under the registry's lock
        std::list<std::shared_ptr<Entry>>::iterator position;
        bool listed = false;
    };

    Connections(std::size_t total, std::size_t perClient);

    // Registers a new connection, shedding idle ones if a cap is reached; nothing when no
    // room can be made. `shed` counts the connections closed for it.
    std::shared_ptr<Entry> open(boost::beast::tcp_stream stream, const std::string &client, int &shed);
    void close(const std::shared_ptr<Entry> &entry);
    void busy(const std::shared_ptr<Entry> &entry);
    void idle(const std::shared_ptr<Entry> &entry);
    // Closes every idle connection (a stop); returns how many are still open.
    std::size_t closeIdle();
    // Closes the oldest idle connection, if any (the process is short of descriptors).
    bool shedOne();
    std::size_t open() const;

private:
    bool shedLocked(const std::string *client);
    static void hangUp(const std::shared_ptr<Entry> &entry);

    std::size_t total_;
    std::size_t perClient_;
    mutable std::mutex mutex_;
    std::list<std::shared_ptr<Entry>> order_; // oldest first
    std::unordered_map<std::string, std::size_t> perClientCount_;
};
