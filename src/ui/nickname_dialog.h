#pragma once

#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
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

// The answer and the field's text as typed, untrimmed; with the account offered, whether
// the player wants the program to follow the character the game's level points to.
struct NicknameReply {
    NicknameAnswer answer = NicknameAnswer::Cancel;
    QString text;
    std::optional<bool> follow = std::nullopt;
};

// The player's own account as the dialog offers it: its characters (highest level first),
// or why they are not there, and whether the program follows the game's level.
struct NicknameAccount {
    struct Character {
        QString name;
        QString world;
        QString job;
        qint64 level = 0;
    };
    std::vector<Character> characters;
    QString status; // while there is no list: that it is being asked, or why it failed
    bool follow = false;
};

// The small modal dialog that connects, changes or disconnects a character nickname.
// "연결" (and Return) is enabled only while the field holds a valid nickname, which the
// line under the field describes.
class NicknameDialog : public QDialog {
    Q_OBJECT

public:
    // current: the connected nickname, "" when none. account: the player's own account,
    // offered below the field (with an API key), which setAccount() fills in as it comes.
    explicit NicknameDialog(const QString &current, std::optional<NicknameAccount> account = std::nullopt,
                            QWidget *parent = nullptr);

    void setAccount(const NicknameAccount &account);
    // Whether to follow the game's level, when the account is offered.
    std::optional<bool> follow() const;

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
    // Absent without the account: its characters, its status line and the follow box.
    QListWidget *accountList() const { return accountList_; }
    QLabel *accountStatus() const { return accountStatus_; }
    QCheckBox *followBox() const { return follow_; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The heading, the note on what connecting does and the rule under the field.
    void makeTexts();
    void makeField(const QString &current);
    // The account's characters to pick from and the box that follows the game's level.
    void makeAccount(const NicknameAccount &account);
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
    QLabel *accountTitle_ = nullptr;
    QListWidget *accountList_ = nullptr;
    QLabel *accountStatus_ = nullptr;
    QCheckBox *follow_ = nullptr;
};

// Runs the dialog modally in front of every window.
NicknameReply runNicknameDialog(const QString &current);
