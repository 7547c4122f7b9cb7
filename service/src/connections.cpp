/*
 * Keeps the open connections in one list under one mutex, with a count per client beside it.
 * open() adds an entry and close() or a shed takes it out, and list and counts change together.
 * busy() and idle() mark whether an entry may be shed; idle() also moves it to the back, so a scan
 * from the front meets the longest idle entry first. The socket of a shed entry is shut later, on
 * the connection's own executor.
 */
#include "connections.h"

#include <boost/asio/post.hpp>

namespace asio = boost::asio;

std::string clientKey(const asio::ip::address &address)
{
    if (address.is_v6()) {
        const auto v6 = address.to_v6();
        if (v6.is_v4_mapped())
            return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
        auto bytes = v6.to_bytes();
        // Addresses that differ only in bytes 8 to 15 give the same key.
        for (std::size_t i = 8; i < bytes.size(); ++i)
            bytes[i] = 0;
        return asio::ip::address_v6(bytes).to_string() + "/64";
    }
    return address.to_string();
}

// A cap of 0 is raised to 1, as it would otherwise refuse every connection.
Connections::Connections(std::size_t total, std::size_t perClient)
    : total_(std::max<std::size_t>(total, 1))
    , perClient_(std::max<std::size_t>(perClient, 1))
{
}

// The posted handler holds a reference of its own, so the entry outlives its removal from the
// list.
void Connections::hangUp(const std::shared_ptr<Entry> &entry)
{
    // On the connection's own strand: its session sees the read end and finishes.
    asio::post(entry->stream.get_executor(), [entry] {
        boost::system::error_code ec;
        entry->stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        entry->stream.socket().close(ec);
    });
}

// The caller holds mutex_. A null client means an idle connection of any client will do.
bool Connections::shedLocked(const std::string *client)
{
    for (auto it = order_.begin(); it != order_.end(); ++it) {
        const auto &entry = *it;
        if (!entry->idle || (client && entry->client != *client))
            continue;
        hangUp(entry);
        if (--perClientCount_[entry->client] == 0)
            perClientCount_.erase(entry->client);
        // Tells a later close() that the entry is already out of the list and the counts.
        entry->listed = false;
        // The name entry refers to the list's own element, so nothing may use it after this erase.
        order_.erase(it);
        return true;
    }
    return false;
}

std::shared_ptr<Connections::Entry> Connections::open(boost::beast::tcp_stream stream, const std::string &client,
                                                      int &shed)
{
    const std::lock_guard lock(mutex_);
    shed = 0;
    const auto known = perClientCount_.find(client);
    // The client's cap comes first because a shed here also frees a place in the total: with 100
    // of 100 open and the client at its cap, one shed leaves 99, the second check passes and shed
    // is 1.
    if (known != perClientCount_.end() && known->second >= perClient_) {
        if (!shedLocked(&client))
            return nullptr;
        ++shed;
    }
    if (order_.size() >= total_) {
        if (!shedLocked(nullptr))
            return nullptr;
        ++shed;
    }
    auto entry = std::make_shared<Entry>(std::move(stream), client);
    order_.push_back(entry);
    // With its place known, close() and idle() need no search.
    entry->position = std::prev(order_.end());
    entry->listed = true;
    ++perClientCount_[client];
    return entry;
}

void Connections::close(const std::shared_ptr<Entry> &entry)
{
    const std::lock_guard lock(mutex_);
    // After a shed the stored position is no longer valid and the count has already been lowered.
    if (!entry->listed)
        return;
    order_.erase(entry->position);
    entry->listed = false;
    if (--perClientCount_[entry->client] == 0)
        perClientCount_.erase(entry->client);
}

void Connections::busy(const std::shared_ptr<Entry> &entry)
{
    const std::lock_guard lock(mutex_);
    entry->idle = false;
}

void Connections::idle(const std::shared_ptr<Entry> &entry)
{
    const std::lock_guard lock(mutex_);
    // The splice below keeps the stored position valid, so it is not set again.
    entry->idle = true;
    // The newest idle connection is the last to be shed.
    if (entry->listed)
        order_.splice(order_.end(), order_, entry->position);
}

std::size_t Connections::closeIdle()
{
    const std::lock_guard lock(mutex_);
    while (shedLocked(nullptr)) { }
    return order_.size();
}

bool Connections::shedOne()
{
    const std::lock_guard lock(mutex_);
    return shedLocked(nullptr);
}

std::size_t Connections::open() const
{
    const std::lock_guard lock(mutex_);
    return order_.size();
}
