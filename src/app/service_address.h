#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The recommendation service the program asks: the player's "serviceUrl" when the program
// takes it (https, or plain http to this machine: chosenServiceUrl), else the built-in
// endpoint. The setting is read at each use, so an edit counts without a restart. A refused
// address is named on standard error once (again only when it changes), with why and what
// is asked instead; the settings menu names it as long as it stands.
class ServiceAddress {
public:
    using Setting = std::function<std::optional<QString>()>;
    using Log = std::function<void(const QString &)>;

    ServiceAddress(Setting setting, std::optional<QUrl> builtIn, Log log);

    // The endpoint to fetch from, or none.
    std::optional<QUrl> endpoint();
    // The "serviceUrl" the player set, while it is refused.
    std::optional<QString> refused();

private:
    Setting setting_;
    std::optional<QUrl> builtIn_;
    Log log_;
    // The refused text last named on standard error.
    std::optional<QString> named_;
};
