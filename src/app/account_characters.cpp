/*
 * Fetches the list of characters that belong to the API key's account and uses it to move the
 * profile's nickname to the character a reported level points at. fetch starts the call, and its
 * finished handler stores the list or a problem text and emits changed. When the list is empty or
 * may be outdated, followLevel parks the level in pendingLevel_, and the handler takes it up again
 * after the reply. The free functions at the end turn this state into what the nickname dialog
 * shows and keep an open dialog up to date.
 */
#include "app/account_characters.h"

#include "app/profile_refresh.h"
#include "data/nexon_call.h"
#include "data/reply.h"
#include "platform/app_settings.h"
#include "rules/nexon_names.h"
#include "rules/nexon_picks.h"
#include "ui/state_model.h"
#include "ui/texts.h"

#include <algorithm>
#include <string_view>

namespace nexon = rules::nexon;

AccountCharacters::AccountCharacters(const StateModel &model, ProfileRefresh &profile, platform::AppSettings &settings,
                                     QObject *parent)
    : QObject(parent)
    , model_(model)
    , profile_(profile)
    , settings_(settings)
{
    // Another key holds another account.
    QObject::connect(&profile_, &ProfileRefresh::startedOver, this, [this] {
        if (!profile_.apiKey().has()) {
            characters_.clear();
            problem_.clear();
            // Without this reset, askedRecently could hold back the first list of the next key.
            asked_ = distantPast;
        }
    });
}

AccountCharacters::~AccountCharacters() = default;

bool AccountCharacters::fetching() const
{
    // call_ stays null until the first fetch that gets past its checks.
    return call_ && call_->running();
}

bool AccountCharacters::following() const
{
    return settings_.get<platform::Setting::FollowByLevel>();
}

void AccountCharacters::setFollowing(bool on)
{
    settings_.set<platform::Setting::FollowByLevel>(on);
}

void AccountCharacters::fetch()
{
    if (fetching() || !profile_.apiKey().has())
        return;
    // A spent quota is reported before asked_ is set, so this refusal does not count as a recent
    // ask.
    if (profile_.callsLeftToday(true) <= 0) {
        problem_ = Texts::apiQuotaStopStatus(profile_.scheduler().dailyQuota());
        emit changed();
        return;
    }
    // Set when asking, not on the reply, so a failed call also holds followLevel back from asking
    // again at once.
    asked_ = profile_.services().now();
    // The call object is made once and reused. Connecting on each fetch would run the handlers
    // several times per reply and count calls twice.
    if (!call_) {
        call_ = new NexonCall(profile_.services().apiBase(), this);
        QObject::connect(call_, &NexonCall::sent, this, [this] { profile_.countCall(); });
        QObject::connect(call_, &NexonCall::finished, this, [this](const NexonCall::Result &result) {
            // A failure sets only the problem text; characters_ keeps the last good list.
            if (!result.ok()) {
                problem_ = Texts::apiOutcome(result.kind, result.errorName, result.status);
            } else {
                const auto list = nexon::decodeCharacterList(
                    std::string_view(result.body.constData(), std::size_t(result.body.size())));
                if (const auto *characters = std::get_if<std::vector<nexon::AccountCharacter>>(&list)) {
                    characters_ = nexon::byLevel(*characters);
                    for (nexon::AccountCharacter &character : characters_) {
                        character.world
                            = withoutControlCharacters(QString::fromStdString(character.world)).toStdString();
                        character.job = withoutControlCharacters(QString::fromStdString(character.job)).toStdString();
                    }
                    problem_.clear();
                } else {
                    problem_ = Texts::apiOutcome(ApiOutcome::Kind::Malformed, QString(), 0);
                }
            }
            emit changed();
            if (pendingLevel_ != 0) {
                // Cleared before followLevel runs, because that may park the level again, and
                // clearing afterwards would lose it.
                const qint64 level = pendingLevel_;
                pendingLevel_ = 0;
                followLevel(level);
            }
        });
    }
    call_->get(profile_.apiKey().key(), QStringLiteral("/character/list"), {});
}

// Gives the one other character at exactly this level, or an empty string when none or several
// match or the connected character may be meant. With the connected one at 250 and others at 245
// and 260, level 245 gives the first; 260 gives nothing, since the connected one may have levelled
// up to it.
QString AccountCharacters::pointedAt(const std::vector<nexon::AccountCharacter> &characters, qint64 level,
                                     const QString &connected, std::optional<qint64> connectedLevel)
{
    const std::string connectedName = connected.toStdString();
    const bool connectedCounts = !connected.isEmpty() && connectedLevel && level >= *connectedLevel;
    const nexon::AccountCharacter *other = nullptr;
    int others = 0;
    for (const nexon::AccountCharacter &character : characters) {
        // The connected character's own entry must not count as another match.
        if (!connected.isEmpty() && nexon::sameCharacter(character.name, connectedName))
            continue;
        if (character.level == level) {
            other = &character;
            ++others;
        }
    }
    return others == 1 && !connectedCounts ? QString::fromStdString(other->name) : QString();
}

bool AccountCharacters::askedRecently() const
{
    // distantPast marks "never asked" and is tested first, so it stays out of the subtraction.
    return asked_ != distantPast && profile_.services().now() - asked_ < askAgainAfter;
}

std::optional<qint64> AccountCharacters::connectedLevel() const
{
    const QString connected = profile_.nickname();
    if (connected.isEmpty())
        return std::nullopt;
    std::optional<qint64> level;
    for (const nexon::AccountCharacter &character : characters_) {
        if (nexon::sameCharacter(character.name, connected.toStdString()))
            level = character.level;
    }
    // The list and the profile can each be behind the other, so the higher level wins: 249 in the
    // list and 250 in the profile give 250. With neither known, the result stays empty.
    if (const std::optional<CharacterProfile> &read = model_.profile())
        level = std::max(level.value_or(0), read->level);
    return level;
}

void AccountCharacters::followLevel(qint64 level)
{
    if (level <= 0 || !following() || !profile_.apiKey().has())
        return;
    if (characters_.empty()) {
        // A newer level replaces one already parked. If the list was asked for recently, the level
        // waits for the next finished call.
        pendingLevel_ = level;
        if (!askedRecently())
            fetch();
        return;
    }
    const std::optional<qint64> connected = connectedLevel();
    const QString pointed = pointedAt(characters_, level, profile_.nickname(), connected);
    if (!pointed.isEmpty()) {
        profile_.setNickname(pointed);
        return;
    }
    // No character the connected one could not be is at that level: the list may be
    // older than another character's level-up.
    const bool connectedCounts = connected && level >= *connected;
    // A match in the list means the level is ambiguous rather than unknown, so no new list is
    // fetched. With the connected one at 250 and others at 240 and 245, level 246 matches nobody
    // and asks again.
    const bool anyAtLevel = std::any_of(characters_.begin(), characters_.end(),
                                        [level](const nexon::AccountCharacter &c) { return c.level == level; });
    if (!connectedCounts && !anyAtLevel && !askedRecently()) {
        pendingLevel_ = level;
        fetch();
    }
}

NicknameAccount accountView(const AccountCharacters &account)
{
    NicknameAccount view;
    view.follow = account.following();
    for (const nexon::AccountCharacter &character : account.characters())
        view.characters.push_back({QString::fromStdString(character.name), QString::fromStdString(character.world),
                                   QString::fromStdString(character.job), character.level});
    // The status is filled only for an empty list, so a problem does not show while older
    // characters are still listed.
    if (view.characters.empty())
        view.status = account.fetching()   ? Texts::accountFetching()
            : !account.problem().isEmpty() ? account.problem()
                                           : Texts::accountEmpty();
    return view;
}

NicknameReply askNickname(const QString &current, AccountCharacters *account)
{
    if (!account)
        return runNicknameDialog(current);
    // Started before the view is built, so the dialog can open with the fetching status.
    account->fetch();
    NicknameDialog dialog(current, accountView(*account));
    // The dialog is the connection's context object, so Qt drops the connection with it and the
    // captured reference is not used afterwards. exec runs an event loop, which lets the reply
    // arrive while the dialog is open.
    QObject::connect(account, &AccountCharacters::changed, &dialog,
                     [&dialog, account] { dialog.setAccount(accountView(*account)); });
    dialog.exec();
    return {dialog.answer(), dialog.text(), dialog.follow()};
}
