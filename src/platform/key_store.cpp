#include "key_store.h"

#include <qt6keychain/keychain.h>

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
    return std::make_unique<SecretServiceStore>();
}
