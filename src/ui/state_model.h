#pragma once

#include "entry.h"
#include "reply.h"
#include "routes.h"
#include "scan.h"

#include <QObject>
#include <QString>

#include <optional>

// Everything the card and the handle show. An assignment that changes a field sends
// changed() once; one that leaves it as it was sends nothing, so a poll pass that finds
// everything as before costs the views no work. The signal comes after the new value is
// stored, so an observer reading the model inside it sees the new state. Views schedule
// a repaint on it. Main thread only.
class StateModel : public QObject {
    Q_OBJECT

public:
    // Reads the kind ("terrain") from the settings store once; announces nothing.
    explicit StateModel(Routes table, QObject *parent = nullptr);

    qint64 level() const { return level_; }
    void setLevel(qint64 value);

    const QString &reason() const { return reason_; }
    void setReason(const QString &value);

    // Why the level shown is not being read now: None while readings confirm it, else
    // the reason of the failed passes that have gone on too long.
    ScanReason stale() const { return stale_; }
    void setStale(ScanReason value);

    // true: comfortable terrain ("편한 지형", table kind 1); false: experience efficiency.
    // Every assignment is stored under "terrain".
    bool easy() const { return easy_; }
    void setEasy(bool value);

    bool folded() const { return folded_; }
    void setFolded(bool value);

    // true while the screen-capture permission is missing.
    bool permission() const { return permission_; }
    void setPermission(bool value);

    // true while the pointer is over the click panel.
    bool hovering() const { return hovering_; }
    void setHovering(bool value);

    const Routes &table() const { return table_; }

    const std::optional<Reply> &personal() const { return personal_; }
    void setPersonal(std::optional<Reply> value);

    const QString &note() const { return note_; }
    void setNote(const QString &value);

    // The global key that hides and restores the display as the card names it
    // ("Ctrl + F8"), or empty while no key works.
    const QString &hotkey() const { return hotkey_; }
    void setHotkey(const QString &value);

    // The ground to show: the personal recommendation's for the current kind while one
    // is held, else the table's entry for the current level and kind (maybe none).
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
    QString reason_;
    ScanReason stale_ = ScanReason::None;
    bool easy_ = false;
    bool folded_ = false;
    bool permission_ = false;
    bool hovering_ = false;
    Routes table_;
    std::optional<Reply> personal_;
    QString note_;
    QString hotkey_ = QStringLiteral("Ctrl + F8");
};
