#include "app/service_address.h"

#include "platform/app_settings.h"

std::optional<QUrl> chosenServiceUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasFragment())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https"))
        return url;
    const QString host = url.host();
    if (scheme == QLatin1String("http")
        && (host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost")))
        return url;
    return std::nullopt;
}

std::optional<QUrl> preferredEndpoint(const std::optional<QString> &setting, const std::optional<QUrl> &builtIn)
{
    if (setting) {
        if (std::optional<QUrl> chosen = chosenServiceUrl(*setting))
            return chosen;
    }
    return builtIn;
}

ServiceAddress::ServiceAddress(Setting setting, std::optional<QUrl> builtIn, Log log)
    : setting_(std::move(setting))
    , builtIn_(std::move(builtIn))
    , log_(std::move(log))
{
}

std::optional<QString> ServiceAddress::refused()
{
    std::optional<QString> set = setting_ ? setting_() : std::nullopt;
    // An empty value sets nothing.
    if (!set || set->trimmed().isEmpty() || chosenServiceUrl(*set)) {
        named_.reset();
        return std::nullopt;
    }
    if (named_ != set) {
        named_ = set;
        if (log_)
            log_(QStringLiteral("serviceUrl %1 refused: only https, or plain http to this machine (127.0.0.1, ::1, "
                                "localhost); %2")
                     .arg(platform::AppSettings::quoted(*set),
                          builtIn_ ? QStringLiteral("asking the built-in service instead")
                                   : QStringLiteral("no recommendation service is asked")));
    }
    return set;
}

std::optional<QUrl> ServiceAddress::endpoint()
{
    if (refused())
        return builtIn_;
    return preferredEndpoint(setting_ ? setting_() : std::nullopt, builtIn_);
}
