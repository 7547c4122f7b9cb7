#include "app/service_address.h"

#include "app/controller_services.h"
#include "platform/app_settings.h"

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
                     .arg(AppSettings::quoted(*set),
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
