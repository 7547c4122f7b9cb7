#pragma once

#include "app/refresh_clock.h"
#include "rules/nexon_replies.h"
#include "ui/nickname_dialog.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace platform {
class AppSettings;
} // namespace platform
class NexonCall;
class ProfileRefresh;
class StateModel;

// The characters of the player's own NEXON account, from the API's /character/list with
// the player's key (name, world, class, level), for the nickname dialog to offer, highest
// level first; and, when the player asks for it ("followByLevel"), the character the game's
// level points to. Following never guesses: a level switches the connected character only
// when exactly one character can be at it, the connected one counting for every level from
// its own on (it may have levelled since the list was read), so two characters at that
// level, or the connected one and another, switch nothing. A level no listed character has
// asks for the list again, at most once in half an hour. Each list is one call on the
// day's count. Main thread only.
class AccountCharacters : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::minutes askAgainAfter{30};

    AccountCharacters(const StateModel &model, ProfileRefresh &profile, platform::AppSettings &settings,
                      QObject *parent = nullptr);
    ~AccountCharacters() override;

    // Asks for the list (one call), unless one is being asked; nothing without a key or
    // room in the day's quota.
    void fetch();
    bool fetching() const;
    // The list, highest level first; empty until one came.
    const std::vector<rules::nexon::AccountCharacter> &characters() const { return characters_; }
    // Why there is no list: empty while there is one, or none was asked.
    const QString &problem() const { return problem_; }

    bool following() const;
    void setFollowing(bool on);
    // The game confirmed `level`: while following, the one character it points to is
    // connected (see the class comment).
    void followLevel(qint64 level);
    // The character `level` points to among the list, beside `connected` (the connected
    // nickname, at `connectedLevel` or above where that is known): its name, or empty for
    // none or more than one.
    static QString pointedAt(const std::vector<rules::nexon::AccountCharacter> &characters, qint64 level,
                             const QString &connected, std::optional<qint64> connectedLevel);

signals:
    // The list came, or why it did not.
    void changed();

private:
    // The connected character's level, as the list or the last look-up knows it.
    std::optional<qint64> connectedLevel() const;
    bool askedRecently() const;

    const StateModel &model_;
    ProfileRefresh &profile_;
    platform::AppSettings &settings_;
    NexonCall *call_ = nullptr;
    std::vector<rules::nexon::AccountCharacter> characters_;
    QString problem_;
    TimePoint asked_ = distantPast;
    // A level to follow once the list asked for it has come.
    qint64 pendingLevel_ = 0;
};

// The account as the nickname dialog shows it.
NicknameAccount accountView(const AccountCharacters &account);
// The nickname dialog over the connected nickname, with the player's account asked for
// and offered as it comes when `account` is given (a key is set); modal.
NicknameReply askNickname(const QString &current, AccountCharacters *account);
