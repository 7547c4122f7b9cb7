#include "app/levelling_store.h"

#include "platform/guarded_file.h"
#include "platform/system_log.h"
#include "rules/nexon_replies.h"

#include <QDir>
#include <QStandardPaths>

LevellingStore::LevellingStore(QString directory)
    : directory_(std::move(directory))
{
}

QString LevellingStore::standardDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("maple-hunt/levelling"));
}

std::optional<QString> LevellingStore::pathOf(const QString &ocid) const
{
    // An ocid is letters, digits, '-' and '_': never a path of its own.
    if (!rules::nexon::isOcid(ocid.toStdString()))
        return std::nullopt;
    return QDir(directory_).filePath(ocid + QStringLiteral(".json"));
}

LevellingRecord LevellingStore::load(const QString &ocid)
{
    LevellingRecord fresh;
    fresh.ocid = ocid;
    const std::optional<QString> path = pathOf(ocid);
    if (!path)
        return fresh;
    const platform::GuardedFile file(*path, LevellingRecord::largestFile);
    const platform::GuardedFile::Read read = file.read();
    QString why;
    switch (read.look.kind) {
    case platform::GuardedFile::Look::Kind::Absent:
        return fresh;
    case platform::GuardedFile::Look::Kind::Unusable:
        why = read.look.problem;
        break;
    case platform::GuardedFile::Look::Kind::Regular: {
        auto decoded = LevellingRecord::decode(read.bytes, ocid);
        if (auto *record = std::get_if<LevellingRecord>(&decoded))
            return std::move(*record);
        why = std::get<LevellingRecord::Refused>(decoded).detail;
        break;
    }
    }
    QString problem;
    if (file.setAside(&problem))
        note(*path,
             QStringLiteral("%1 is %2: set aside as %3; its days are fetched again")
                 .arg(*path, why, file.setAsidePath()));
    else
        note(*path, QStringLiteral("%1 is %2 and %3; its days are fetched again").arg(*path, why, problem));
    return fresh;
}

bool LevellingStore::save(const LevellingRecord &record)
{
    const std::optional<QString> path = pathOf(record.ocid);
    if (!path)
        return false;
    const platform::GuardedFile file(*path, LevellingRecord::largestFile);
    const QByteArray bytes = record.encode();
    platform::GuardedFile::Look written = file.replace(bytes);
    // Something put in the record's place since it was read (a link, a FIFO) is set
    // aside like anything else that cannot be trusted, and the record takes its place.
    if (written.kind == platform::GuardedFile::Look::Kind::Unusable
        && file.look().kind == platform::GuardedFile::Look::Kind::Unusable && file.setAside())
        written = file.replace(bytes);
    if (written.kind == platform::GuardedFile::Look::Kind::Regular)
        return true;
    note(*path,
         QStringLiteral("%1 cannot be written: it is %2; the days fetched stay for this run only")
             .arg(*path, written.problem));
    return false;
}

void LevellingStore::note(const QString &path, const QString &message)
{
    if (noted_.contains(path))
        return;
    noted_.insert(path);
    platform::systemLog(message);
}
