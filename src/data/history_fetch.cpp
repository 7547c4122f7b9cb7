#include "data/history_fetch.h"

#include "data/nexon_call.h"
#include "rules/nexon_replies.h"

#include <QTimer>

#include <string_view>

namespace nexon = rules::nexon;

HistoryFetch::HistoryFetch(QUrl base, QObject *parent)
    : QObject(parent)
    , call_(new NexonCall(std::move(base), this))
    , spacing_(new QTimer(this))
{
    spacing_->setSingleShot(true);
    connect(spacing_, &QTimer::timeout, this, &HistoryFetch::next);
    connect(call_, &NexonCall::sent, this, &HistoryFetch::sent);
    connect(call_, &NexonCall::finished, this, [this](const NexonCall::Result &result) {
        if (running_)
            answered(result.body, result.kind, result.errorName);
    });
}

HistoryFetch::~HistoryFetch()
{
    running_ = false;
}

void HistoryFetch::start(const QString &key, const QString &ocid, const QString &name, std::vector<rules::Day> days)
{
    cancel();
    key_ = key;
    ocid_ = ocid;
    name_ = name;
    days_ = std::move(days);
    done_ = 0;
    running_ = true;
    emit progressed(0, int(days_.size()));
    spacing_->start(0);
}

void HistoryFetch::cancel()
{
    if (!running_)
        return;
    spacing_->stop();
    running_ = false;
    call_->cancel();
    key_.clear();
    emit finished(ApiOutcome::Kind::Cancelled, QString());
}

void HistoryFetch::next()
{
    if (!running_)
        return;
    if (done_ == days_.size()) {
        stop(ApiOutcome::Kind::Ok, QString());
        return;
    }
    call_->get(key_, QStringLiteral("/character/basic"),
               {{QStringLiteral("ocid"), ocid_},
                {QStringLiteral("date"), QString::fromStdString(rules::dayText(days_[done_]))}});
}

void HistoryFetch::answered(const QByteArray &body, ApiOutcome::Kind kind, const QString &errorName)
{
    if (kind != ApiOutcome::Kind::Ok) {
        stop(kind, errorName);
        return;
    }
    const rules::Day day = days_[done_];
    const nexon::Decoded<nexon::Basic> basic
        = nexon::decodeBasic(std::string_view(body.constData(), std::size_t(body.size())), name_.toStdString());
    rules::DayRecord record;
    if (const auto *fault = std::get_if<nexon::Fault>(&basic)) {
        // A day without data is an answer too; so is a past day under another name (the
        // character was renamed since): no figures of it are used.
        if (fault->kind == nexon::Fault::Kind::Malformed) {
            stop(ApiOutcome::Kind::Malformed, QString());
            return;
        }
    } else {
        const nexon::Basic &read = std::get<nexon::Basic>(basic);
        // The answer must be of the day asked for, with the experience in it.
        const std::optional<std::string> answeredDay = read.date ? nexon::dayOfDate(*read.date) : std::nullopt;
        if (answeredDay != rules::dayText(day) || !read.exp) {
            stop(ApiOutcome::Kind::Malformed, QString());
            return;
        }
        record = rules::DayEnd{read.level, *read.exp};
    }
    ++done_;
    emit dayFetched(day, record);
    emit progressed(int(done_), int(days_.size()));
    spacing_->start(spacingMs_);
}

void HistoryFetch::stop(ApiOutcome::Kind kind, const QString &errorName)
{
    running_ = false;
    spacing_->stop();
    key_.clear();
    emit finished(kind, errorName);
}
