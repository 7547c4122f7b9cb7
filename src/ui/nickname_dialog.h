#pragma once

#include <QDialog>
#include <QString>

#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;

// The small modal dialog that connects, changes or disconnects a character nickname.
// It answers with a response code: 1000 "연결", 1001 "취소" (also Escape and closing
// the window), 1002 "연결 해제" (offered only while a nickname is connected).
class NicknameDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int connectCode = 1000;
    static constexpr int cancelCode = 1001;
    static constexpr int disconnectCode = 1002;

    // current: the connected nickname, "" when none.
    explicit NicknameDialog(const QString &current, QWidget *parent = nullptr);

    // The field's text as typed, untrimmed.
    QString text() const;

    QLabel *message() const { return message_; }
    QLabel *informative() const { return informative_; }
    QLineEdit *field() const { return field_; }
    QPushButton *connectButton() const { return connect_; }
    QPushButton *cancelButton() const { return cancel_; }
    // Absent while no nickname is connected.
    QPushButton *disconnectButton() const { return disconnect_; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *message_ = nullptr;
    QLabel *informative_ = nullptr;
    QLineEdit *field_ = nullptr;
    QPushButton *connect_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *disconnect_ = nullptr;
};

// Runs the dialog modally in front of every window: (response code, the field's text).
std::pair<int, QString> runNicknameDialog(const QString &current);
