#pragma once

#include "ui/state_model.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The small modal dialog where the player types their 아케인포스 and 어센틱포스: whole
// numbers, an empty field for none. "저장" is enabled only while both fields may stand;
// the line under them says why one may not.
class ForceDialog : public QDialog {
    Q_OBJECT

public:
    explicit ForceDialog(const TypedForce &current, QWidget *parent = nullptr);

    QLineEdit *arcaneField() const { return arcane_; }
    QLineEdit *authenticField() const { return authentic_; }
    QLabel *problem() const { return problem_; }
    QPushButton *saveButton() const { return save_; }

    // The Forces as the fields hold them, when both may stand.
    std::optional<TypedForce> entered() const;

private:
    void judge();

    QLineEdit *arcane_ = nullptr;
    QLineEdit *authentic_ = nullptr;
    QLabel *problem_ = nullptr;
    QPushButton *save_ = nullptr;
};

// The Force a field's text stands for: nothing for an empty field or one with a problem
// (Texts::forceEntryProblem); read by the rule the settings file reads it by.
std::optional<qint64> forceEntry(const QString &text);

// Runs the dialog modally; nothing when it was cancelled.
std::optional<TypedForce> runForceDialog(const TypedForce &current);
