#pragma once

#include "data/entry.h"
#include "data/nexon_api.h"
#include "data/reply.h"
#include "data/routes.h"
#include "hud/core/scan_reason.h"
#include "rules/tiers.h"
#include "ui/fetch_note.h"

#include <QObject>
#include <QString>

#include <optional>

// The Forces the player typed in; nothing where none is set.
struct TypedForce {
    std::optional<qint64> arcane;
    std::optional<qint64> authentic;
    friend bool operator==(const TypedForce &, const TypedForce &) = default;
};

// The ground picked for the confirmed level from the player's own Force.
struct ForceAdvice {
    rules::ForceType type = rules::ForceType::Arcane;
    qint64 have = 0; // the player's Force of the level's type
    bool shortOfForce = false; // below every ground open at the level: `ground` is the lowest
    Entry ground; // with the Force the ground requires
};

// Everything the card and the handle show, as plain values and enums: the views word
// them through Texts. An assignment that changes a field sends changed() once; one that
// leaves it as it was sends nothing, so a poll pass that finds everything as before costs
// the views no work. The signal comes after the new value is stored, so an observer
// reading the model inside it sees the new state. Views schedule a repaint on it. Main
// thread only.
class StateModel : public QObject {
    Q_OBJECT

public:
    // grounds: every ground open from level 200 on, for picks by the player's Force
    // (none: the table's rows only).
    explicit StateModel(Routes table, std::optional<rules::Tiers> grounds = std::nullopt, QObject *parent = nullptr);

    qint64 level() const { return level_; }
    void setLevel(qint64 value);

    // How the last reading went (None before any).
    ScanReason reason() const { return reason_; }
    void setReason(ScanReason value);

    // Why the level shown is not being read now: None while readings confirm it, else
    // the reason of the failed passes that have gone on too long.
    ScanReason stale() const { return stale_; }
    void setStale(ScanReason value);

    // true: comfortable terrain ("편한 지형", table kind 1); false: experience efficiency.
    bool easy() const { return easy_; }
    void setEasy(bool value);

    bool folded() const { return folded_; }
    void setFolded(bool value);

    // Whether the last reading found that the desktop does not let the program read
    // the game window (no X11 screen to capture).
    bool captureUnavailable() const { return reason_ == ScanReason::CaptureUnavailable; }

    // true while the pointer is over the click panel.
    bool hovering() const { return hovering_; }
    void setHovering(bool value);

    const Routes &table() const { return table_; }

    const std::optional<Reply> &personal() const { return personal_; }
    void setPersonal(std::optional<Reply> value);

    // The Forces the player typed in.
    const TypedForce &typedForce() const { return typed_; }
    void setTypedForce(const TypedForce &value);

    // The character as the NEXON Open API last described it (level, class, 전투력 and
    // both Forces); it may trail the game's level.
    const std::optional<CharacterProfile> &profile() const { return profile_; }
    void setProfile(std::optional<CharacterProfile> value);

    // The player's Force of the confirmed level's type: the API's while a profile is
    // held, else the typed one; nothing below level 200 or while none is known.
    std::optional<qint64> knownForce() const;
    // The ground for the confirmed level, the kind and the known Force, while no
    // personal recommendation is held and the level is one the grounds cover.
    std::optional<ForceAdvice> advice() const;

    // The note on the personal recommendation's fetch.
    const FetchNote &note() const { return note_; }
    void setNote(const FetchNote &value);

    // The global key that hides and restores the display as the card names it
    // ("Ctrl + F8"), or empty while no key works.
    const QString &hotkey() const { return hotkey_; }
    void setHotkey(const QString &value);

    // The ground to show: the personal recommendation's for the current kind while one
    // is held, else the one picked by the known Force (advice()), else the table's entry
    // for the current level and kind (maybe none).
    std::optional<Entry> spot() const;

    // Where the table's ground of the current kind changes next, above the current
    // level; nothing while a personal recommendation is held (it names no later ground).
    std::optional<Routes::Next> nextSpot() const;

signals:
    void changed();

private:
    // Stores `value` in `field` and announces it, when they differ.
    template <typename T> void assign(T &field, T value);

    qint64 level_ = 0;
    ScanReason reason_ = ScanReason::None;
    ScanReason stale_ = ScanReason::None;
    bool easy_ = false;
    bool folded_ = false;
    bool hovering_ = false;
    Routes table_;
    std::optional<rules::Tiers> grounds_;
    std::optional<Reply> personal_;
    TypedForce typed_;
    std::optional<CharacterProfile> profile_;
    FetchNote note_;
    QString hotkey_ = QStringLiteral("Ctrl + F8");
};
