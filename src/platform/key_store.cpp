#include "platform/key_store.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace platform {

namespace {

const QString serviceName = QStringLiteral("maple-hunt");
const QString entryName = QStringLiteral("nexon-open-api-key");

KeyStore::Status statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
        return KeyStore::Status::Ok;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return KeyStore::Status::Unavailable;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        break;
    }
    return KeyStore::Status::Failed;
}

// Whether a session bus is set up for this session, where a Secret Service would be
// found: its address in the environment, or the bus socket in the runtime directory.
// Without either, asking would make D-Bus start a bus of its own ("autolaunch"), whose
// address outlives the program in the home directory; nothing is asked then.
bool sessionBusConfigured()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

// No Secret Service: every operation answers Unavailable, from the event loop.
class MissingStore : public KeyStore {
public:
    void read(ReadDone done) override
    {
        QTimer::singleShot(0, [done = std::move(done)] { done(Status::Unavailable, std::nullopt); });
    }
    void write(const QString &, Done done) override
    {
        QTimer::singleShot(0, [done = std::move(done)] { done(Status::Unavailable); });
    }
    void remove(Done done) override
    {
        QTimer::singleShot(0, [done = std::move(done)] { done(Status::Unavailable); });
    }
};

class SecretServiceStore : public KeyStore {
public:
    void read(ReadDone done) override
    {
        auto *job = new QKeychain::ReadPasswordJob(serviceName);
        prepare(job);
        QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job *finished) {
            const auto *reading = static_cast<QKeychain::ReadPasswordJob *>(finished);
            const Status status = statusOf(reading->error());
            std::optional<QString> key;
            if (reading->error() == QKeychain::NoError && !reading->textData().isEmpty())
                key = reading->textData();
            done(status, key);
        });
        job->start();
    }

    void write(const QString &key, Done done) override
    {
        auto *job = new QKeychain::WritePasswordJob(serviceName);
        prepare(job);
        job->setTextData(key);
        QObject::connect(job, &QKeychain::Job::finished,
                         [done = std::move(done)](QKeychain::Job *finished) { done(statusOf(finished->error())); });
        job->start();
    }

    void remove(Done done) override
    {
        auto *job = new QKeychain::DeletePasswordJob(serviceName);
        prepare(job);
        QObject::connect(job, &QKeychain::Job::finished,
                         [done = std::move(done)](QKeychain::Job *finished) { done(statusOf(finished->error())); });
        job->start();
    }

private:
    static void prepare(QKeychain::Job *job)
    {
        job->setKey(entryName);
        job->setAutoDelete(true);
        // Never a plain-text file in place of a missing Secret Service.
        job->setInsecureFallback(false);
    }
};

} // namespace

std::unique_ptr<KeyStore> KeyStore::secretService()
{
    if (!sessionBusConfigured())
        return std::make_unique<MissingStore>();
    return std::make_unique<SecretServiceStore>();
}

} // namespace platform
