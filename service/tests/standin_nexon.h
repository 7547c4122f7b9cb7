#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A loopback stand-in of the NEXON Open API's MapleStory endpoints used by the service,
// with the shapes public client libraries document: /id, /character/basic,
// /character/stat, /character/symbol-equipment; errors as {"error": {"name", "message"}}
// with the API's names and statuses (an unknown name is 400 OPENAPI00004, an unknown
// ocid 400 OPENAPI00003, a wrong key 400 OPENAPI00005, a wrong path 400 OPENAPI00006).
// Runs its own threads.
class StandinNexon {
public:
    struct Character {
        std::string name;
        std::string job;
        std::int64_t level = 0;
        std::int64_t power = 0;
        std::vector<int> authentic; // each Authentic symbol's Force
        std::vector<int> arcane = {}; // each Arcane symbol's Force
        std::vector<int> grand = {}; // each Grand Authentic symbol's Force (탈라하트 and later)
        // What the API sends for a character without data for the day: only "date" set,
        // every other member null or empty.
        bool noData = false;
        bool nullStats = false; // "final_stat" sent as null
        bool nullSymbols = false; // "symbol" sent as null
    };

    // Listens on 127.0.0.1:port (0: a free port); with a certificate chain and key (PEM
    // files), over TLS.
    explicit StandinNexon(unsigned short port = 0, const std::string &certificate = {}, const std::string &key = {});
    ~StandinNexon();

    unsigned short port() const;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/maplestory/v1"; }
    // The https URL under this host name (which must resolve to 127.0.0.1), when over TLS.
    std::string secureUrl(const std::string &host) const
    {
        return "https://" + host + ":" + std::to_string(port()) + "/maplestory/v1";
    }
    // TLS handshakes that completed.
    int handshakes() const { return handshakes_; }

    void add(const Character &character);
    // Every call answers this status with an error body (0: behave) of the error name the
    // API gives that status (or `name`).
    void failWith(int status, const std::string &name = {});
    // Only the next n calls fail with the status, later ones behave.
    void failNext(int n, int status, const std::string &name = {})
    {
        failWith(status, name);
        failCount_ = n;
    }
    // Calls carrying another key get 400 OPENAPI00005.
    void requireKey(const std::string &key);
    // Each answer waits this long first.
    void delay(std::chrono::milliseconds ms) { delayMs_ = static_cast<int>(ms.count()); }
    // Leaves this member out of every body (e.g. "character_level", "final_stat").
    void drop(const std::string &member);

    int calls() const { return calls_; }
    int idCalls() const { return idCalls_; }
    // When each call arrived (its request read), in arrival order.
    std::vector<std::chrono::steady_clock::time_point> callTimes() const;
    // Whether every call so far carried this key in x-nxopen-api-key.
    bool allCallsCarried(const std::string &key) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::atomic<int> failing_{0};
    std::atomic<int> failCount_{-1};
    std::atomic<int> delayMs_{0};
    std::atomic<int> calls_{0};
    std::atomic<int> idCalls_{0};
    std::atomic<int> handshakes_{0};
    friend struct Impl;
};
