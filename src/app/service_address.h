#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The service address a player chose (the "serviceUrl" setting): an https URL with a
// host, or an http one to this machine (127.0.0.1, ::1 or localhost); nothing for
// anything else, user names and fragments included.
std::optional<QUrl> chosenServiceUrl(const QString &text);

// The endpoint the program fetches from: the player's valid "serviceUrl", else the
// built-in one.
std::optional<QUrl> preferredEndpoint(const std::optional<QString> &setting, const std::optional<QUrl> &builtIn);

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
