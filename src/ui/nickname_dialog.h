#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

// How the player left the nickname dialog.
enum class NicknameAnswer {
    // "취소", Escape or the window closed.
    Cancel,
    // "연결", or Return in the field.
    Connect,
    // "연결 해제" (offered only while a nickname is connected).
    Disconnect,
};

// The answer and the field's text as typed, untrimmed.
struct NicknameReply {
    NicknameAnswer answer = NicknameAnswer::Cancel;
    QString text;
};

// The small modal dialog that connects, changes or disconnects a character nickname.
// "연결" (and Return) is enabled only while the field holds a valid nickname, which the
// line under the field describes.
class NicknameDialog : public QDialog {
    Q_OBJECT

public:
    // current: the connected nickname, "" when none.
    explicit NicknameDialog(const QString &current, QWidget *parent = nullptr);

    // The field's text as typed, untrimmed.
    QString text() const;
    // How the dialog was left (Cancel while it is still open).
    NicknameAnswer answer() const;

    QLabel *message() const { return message_; }
    QLabel *informative() const { return informative_; }
    QLineEdit *field() const { return field_; }
    // The line under the field that states the nickname rule.
    QLabel *rule() const { return rule_; }
    QPushButton *connectButton() const { return connect_; }
    QPushButton *cancelButton() const { return cancel_; }
    // Absent while no nickname is connected.
    QPushButton *disconnectButton() const { return disconnect_; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The heading, the note on what connecting does and the rule under the field.
    void makeTexts();
    void makeField(const QString &current);
    // "연결" and "취소", and "연결 해제" while a nickname is connected.
    QDialogButtonBox *makeButtons(bool connected);
    void answerWith(NicknameAnswer answer);

    QLabel *message_ = nullptr;
    QLabel *informative_ = nullptr;
    QLineEdit *field_ = nullptr;
    QLabel *rule_ = nullptr;
    QPushButton *connect_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *disconnect_ = nullptr;
};

// Runs the dialog modally in front of every window.
NicknameReply runNicknameDialog(const QString &current);
