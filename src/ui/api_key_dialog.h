#pragma once

#include "ui/texts.h"

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

// How the player left the API key dialog.
enum class ApiKeyAnswer { Cancel, Save, Remove };

struct ApiKeyReply {
    ApiKeyAnswer answer = ApiKeyAnswer::Cancel;
    QString key; // trimmed, for Save
};

// The small modal dialog that takes the player's NEXON Open API key: what it is for, the
// numbered steps to register an application for one (with the address), what it costs,
// where it is kept, a field that never shows the key, "저장" while the field holds
// something that can be a key, and "키 삭제" while a key is set.
class ApiKeyDialog : public QDialog {
    Q_OBJECT

public:
    ApiKeyDialog(bool hasKey, Texts::KeyPlace place, QWidget *parent = nullptr);

    QLineEdit *field() const { return field_; }
    QLabel *place() const { return place_; }
    QLabel *problem() const { return problem_; }
    QPushButton *saveButton() const { return save_; }
    QPushButton *removeButton() const { return remove_; }
    ApiKeyReply reply() const { return reply_; }

private:
    QLineEdit *makeField(bool hasKey);
    QDialogButtonBox *makeButtons(bool hasKey);
    // Says why the field's text cannot be a key, and enables "저장" only when it can.
    void judge();

    QLineEdit *field_ = nullptr;
    QLabel *place_ = nullptr;
    QLabel *problem_ = nullptr;
    QPushButton *save_ = nullptr;
    QPushButton *remove_ = nullptr;
    ApiKeyReply reply_;
};

ApiKeyReply runApiKeyDialog(bool hasKey, Texts::KeyPlace place);
