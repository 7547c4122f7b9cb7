#pragma once

#include "platform/key_store.h"
#include "ui/texts.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// The player's NEXON Open API key for this run: from MAPLE_NEXON_API_KEY when that is
// set, else from the desktop's Secret Service, else what the player entered this run
// when no Secret Service answers. The key is kept in memory and in the Secret Service
// only: never in the settings file, a log line or a command line; once it is held, the
// process cannot be dumped (see platform::guardHeldSecrets()).
class ApiKey : public QObject {
    Q_OBJECT

public:
    // environment: the value of MAPLE_NEXON_API_KEY, when set.
    ApiKey(std::unique_ptr<platform::KeyStore> store, std::optional<QString> environment, QObject *parent = nullptr);
    ~ApiKey() override;

    // Reads the stored key (unless the environment gave one); changed() follows.
    void load();
    // Keeps a new key: in the Secret Service when it answers, else for this run only.
    void set(const QString &key);
    // Forgets the key, also in the Secret Service.
    void clear();

    const QString &key() const { return key_; }
    bool has() const { return !key_.isEmpty(); }
    // Where the key is kept now, as the dialog says it.
    Texts::KeyPlace place() const { return place_; }

signals:
    void changed();

private:
    std::unique_ptr<platform::KeyStore> store_;
    QString key_;
    Texts::KeyPlace place_ = Texts::KeyPlace::Nowhere;
    bool fromEnvironment_ = false;
    // Answers of the store that arrive after this object is gone find nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
