#pragma once

#include "data/ground_table.h"
#include "data/nexon_api.h"
#include "data/reply.h"
#include "hud/core/scan_reason.h"
#include "rules/advice.h"
#include "rules/levels.h"
#include "rules/rules.h"
#include "ui/fetch_note.h"

#include <QObject>
#include <QString>

#include <optional>

// The Forces the player typed in; nothing where none is set.
struct TypedForce {
    std::optional<qint64> arcane;
    std::optional<qint64> authentic;
    bool empty() const { return !arcane && !authentic; }
    friend bool operator==(const TypedForce &, const TypedForce &) = default;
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
    // rules: the rules and their data, for picks by the player's Force (none: the table's
    // rows only).
    explicit StateModel(GroundTable table, std::optional<rules::Rules> rules = std::nullopt, QObject *parent = nullptr);

    qint64 level() const { return level_; }
    void setLevel(qint64 value);

    // How the last reading went (None before any).
    ScanReason reason() const { return reason_; }
    void setReason(ScanReason value);

    // Why the level shown is not being read now: None while readings confirm it, else
    // the reason of the failed passes that have gone on too long.
    ScanReason stale() const { return stale_; }
    void setStale(ScanReason value);

    // The kind of advice asked for: 경험치 효율 or 편한 지형.
    rules::Kind kind() const { return kind_; }
    void setKind(rules::Kind value);

    bool folded() const { return folded_; }
    void setFolded(bool value);

    // Whether the last reading found that the desktop does not let the program read
    // the game window (no X11 screen to capture).
    bool captureUnavailable() const { return reason_ == ScanReason::CaptureUnavailable; }

    // true while the pointer is over the click panel.
    bool hovering() const { return hovering_; }
    void setHovering(bool value);

    const GroundTable &table() const { return table_; }
    // The rules with their data, or nothing when they could not be read.
    const rules::Rules *rules() const { return rules_ ? &*rules_ : nullptr; }

    const std::optional<Reply> &personal() const { return personal_; }
    void setPersonal(std::optional<Reply> value);

    // The Forces the player typed in.
    const TypedForce &typedForce() const { return typed_; }
    void setTypedForce(const TypedForce &value);

    // The character as the NEXON Open API last described it (level, class, 전투력 and
    // both Forces); it may trail the game's level.
    const std::optional<CharacterProfile> &profile() const { return profile_; }
    void setProfile(std::optional<CharacterProfile> value);

    // What the card shows for the confirmed level and the kind, by the rules' precedence:
    // the personal recommendation, else a pick for the API's Forces (while a profile is
    // held), else for the typed ones, else the table's row. Nothing while no source has a
    // ground for the level (level 0 included).
    const std::optional<rules::Advice> &advice() const;

    // The note on the personal recommendation's fetch.
    const FetchNote &note() const { return note_; }
    void setNote(const FetchNote &value);

    // The global key that hides and restores the display as the card names it
    // ("Ctrl + F8"), or empty while no key works.
    const QString &hotkey() const { return hotkey_; }
    void setHotkey(const QString &value);

signals:
    void changed();

private:
    // Stores `value` in `field` and announces it, when they differ.
    template <typename T> void assign(T &field, T value);

    qint64 level_ = 0;
    ScanReason reason_ = ScanReason::None;
    ScanReason stale_ = ScanReason::None;
    rules::Kind kind_ = rules::Kind::Efficiency;
    bool folded_ = false;
    bool hovering_ = false;
    GroundTable table_;
    std::optional<rules::Rules> rules_;
    // advice() as last worked out; any change of the model drops it.
    mutable std::optional<std::optional<rules::Advice>> advice_;
    std::optional<Reply> personal_;
    TypedForce typed_;
    std::optional<CharacterProfile> profile_;
    FetchNote note_;
    QString hotkey_ = QStringLiteral("Ctrl + F8");
};
