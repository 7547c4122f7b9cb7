#include "app/api_key.h"

#include "platform/process_limits.h"

using platform::KeyStore;

ApiKey::ApiKey(std::unique_ptr<KeyStore> store, std::optional<QString> environment, QObject *parent)
    : QObject(parent)
    , store_(std::move(store))
{
    if (environment && !environment->trimmed().isEmpty()) {
        platform::guardHeldSecrets();
        key_ = environment->trimmed();
        place_ = Texts::KeyPlace::Environment;
        fromEnvironment_ = true;
    }
}

ApiKey::~ApiKey()
{
    *alive_ = false;
}

void ApiKey::load()
{
    if (fromEnvironment_ || !store_)
        return;
    std::weak_ptr<bool> alive = alive_;
    store_->read([this, alive](KeyStore::Status status, std::optional<QString> key) {
        if (alive.expired() || key_.size() > 0)
            return; // gone, or a key was entered meanwhile
        if (status == KeyStore::Status::Ok && key && !key->isEmpty()) {
            platform::guardHeldSecrets();
            key_ = *key;
            place_ = Texts::KeyPlace::SecretService;
        } else if (status != KeyStore::Status::Ok) {
            place_ = Texts::KeyPlace::ThisRun;
        }
        emit changed();
    });
}

void ApiKey::set(const QString &key)
{
    if (!key.isEmpty())
        platform::guardHeldSecrets();
    key_ = key;
    if (fromEnvironment_ || !store_) {
        // A key from the environment is not written over; a new one lasts for this run.
        place_ = Texts::KeyPlace::ThisRun;
        emit changed();
        return;
    }
    place_ = Texts::KeyPlace::ThisRun;
    emit changed();
    std::weak_ptr<bool> alive = alive_;
    store_->write(key, [this, alive, key](KeyStore::Status status) {
        if (alive.expired() || key_ != key)
            return;
        place_ = status == KeyStore::Status::Ok ? Texts::KeyPlace::SecretService : Texts::KeyPlace::ThisRun;
        emit changed();
    });
}

void ApiKey::clear()
{
    key_.clear();
    fromEnvironment_ = false;
    place_ = Texts::KeyPlace::Nowhere;
    emit changed();
    if (store_)
        store_->remove([](KeyStore::Status) {});
}
