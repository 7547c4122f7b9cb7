/*
 * Fetches the notices through one reused NexonCall and keeps the title of the one picked for the
 * look-up's day. The reply is handled later, in a handler connected once, on the first look-up.
 */
#include "app/maintenance_notice.h"

#include "data/nexon_call.h"
#include "data/reply.h"
#include "rules/nexon_picks.h"
#include "rules/nexon_replies.h"

#include <string_view>

MaintenanceNotice::MaintenanceNotice(std::function<QUrl()> base, QObject *parent)
    : QObject(parent)
    , base_(std::move(base))
{
}

MaintenanceNotice::~MaintenanceNotice() = default;

bool MaintenanceNotice::running() const
{
    return call_ && call_->running();
}

void MaintenanceNotice::clear()
{
    title_.clear();
    last_ = distantPast;
}

void MaintenanceNotice::lookUp(const QString &key, TimePoint now, rules::Day today, std::function<void()> sent)
{
    // After a look-up at 10:00, one at 10:29 is turned away and one at 10:30 goes out, even if the
    // first failed.
    if (running() || (last_ != distantPast && now - last_ < lookAgainAfter))
        return;
    last_ = now;
    day_ = today;
    if (!call_) {
        call_ = new NexonCall(base_ ? base_() : QUrl(), this);
        QObject::connect(call_, &NexonCall::finished, this, [this](const NexonCall::Result &result) {
            if (result.ok()) {
                const auto notices = rules::nexon::decodeNotices(
                    std::string_view(result.body.constData(), std::size_t(result.body.size())));
                // A successful reply drops the old title even when no notice is picked from it; a
                // failed call keeps it.
                title_.clear();
                if (const auto *list = std::get_if<std::vector<rules::nexon::Notice>>(&notices)) {
                    if (const auto notice = rules::nexon::maintenanceNotice(*list, rules::dayText(day_)))
                        title_ = withoutControlCharacters(QString::fromStdString(notice->title));
                }
            }
            emit answered();
        });
    }
    // The call is reused, so without this an earlier look-up's callback would run again beside the
    // new one.
    QObject::disconnect(call_, &NexonCall::sent, nullptr, nullptr);
    QObject::connect(call_, &NexonCall::sent, this, [sent = std::move(sent)] {
        if (sent)
            sent();
    });
    call_->get(key, QStringLiteral("/notice"), {});
}
