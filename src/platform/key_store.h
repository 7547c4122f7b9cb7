#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

// Where a secret of the player's (the NEXON Open API key) is kept between runs: the
// desktop's Secret Service, never a file of the program's own. Every operation answers
// once, later, on the calling thread.
class KeyStore {
public:
    enum class Status {
        Ok, // done (for read: the key, or nothing stored)
        Unavailable, // no secret store answers on this desktop
        Failed, // the store answered with an error
    };
    using ReadDone = std::function<void(Status status, std::optional<QString> key)>;
    using Done = std::function<void(Status status)>;

    virtual ~KeyStore() = default;
    virtual void read(ReadDone done) = 0;
    virtual void write(const QString &key, Done done) = 0;
    virtual void remove(Done done) = 0;

    // The desktop's Secret Service (through QtKeychain), under the program's service name;
    // a store that is always Unavailable when the session has no bus configured.
    static std::unique_ptr<KeyStore> secretService();
};

} // namespace platform
