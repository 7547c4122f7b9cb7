#include "ui/nickname_dialog.h"

#include "data/nickname_rule.h"
#include "ui/texts.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NicknameDialog::NicknameDialog(const QString &current, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("nicknameDialog"));
    setWindowTitle(Texts::programName());
    setModal(true);
    // The program lives in the tray and beside a game that may fill the screen: the
    // question must not open behind either.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setAttribute(Qt::WA_DeleteOnClose, false);

    makeTexts();
    makeField(current);
    QDialogButtonBox *buttons = makeButtons(!current.isEmpty());
    // Nothing that would not connect can be confirmed: an invalid entry keeps "연결"
    // (and with it Return) disabled instead of closing the dialog as if it had worked.
    auto judge = [this] { connect_->setEnabled(NicknameRule::valid(NicknameRule::entry(field_->text()))); };
    QObject::connect(field_, &QLineEdit::textChanged, this, judge);
    judge();

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(message_);
    layout->addWidget(informative_);
    layout->addSpacing(4);
    layout->addWidget(field_);
    layout->addWidget(rule_);
    layout->addSpacing(8);
    layout->addWidget(buttons);

    field_->setFocus(Qt::OtherFocusReason);
}

void NicknameDialog::makeTexts()
{
    message_ = new QLabel(Texts::nicknameHeading(), this);
    message_->setObjectName(QStringLiteral("message"));
    QFont bold = message_->font();
    bold.setBold(true);
    message_->setFont(bold);

    informative_ = new QLabel(Texts::nicknameInformative(), this);
    informative_->setObjectName(QStringLiteral("informative"));
    informative_->setTextFormat(Qt::PlainText);

    rule_ = new QLabel(Texts::nicknameRule(), this);
    rule_->setObjectName(QStringLiteral("rule"));
    rule_->setTextFormat(Qt::PlainText);
    QFont small = rule_->font();
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() * 0.9);
    rule_->setFont(small);
    rule_->setForegroundRole(QPalette::PlaceholderText);
}

void NicknameDialog::makeField(const QString &current)
{
    field_ = new QLineEdit(current, this);
    field_->setObjectName(QStringLiteral("nickname"));
    field_->setPlaceholderText(Texts::nicknamePlaceholder());
    field_->setFixedSize(244, 26);
}

QDialogButtonBox *NicknameDialog::makeButtons(bool connected)
{
    auto *buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect_ = buttons->addButton(Texts::connectTitle(), QDialogButtonBox::AcceptRole);
    connect_->setObjectName(QStringLiteral("connect"));
    cancel_ = buttons->addButton(Texts::cancelTitle(), QDialogButtonBox::RejectRole);
    cancel_->setObjectName(QStringLiteral("cancel"));
    if (connected) {
        disconnect_ = buttons->addButton(Texts::disconnectTitle(), QDialogButtonBox::DestructiveRole);
        disconnect_->setObjectName(QStringLiteral("disconnect"));
    }
    // Return in the field connects; only "연결" is a default button.
    for (QPushButton *button : {connect_, cancel_, disconnect_}) {
        if (button)
            button->setAutoDefault(false);
    }
    connect_->setDefault(true);

    QObject::connect(connect_, &QPushButton::clicked, this, [this] { answerWith(NicknameAnswer::Connect); });
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { answerWith(NicknameAnswer::Cancel); });
    if (disconnect_)
        QObject::connect(disconnect_, &QPushButton::clicked, this, [this] { answerWith(NicknameAnswer::Disconnect); });
    return buttons;
}

QString NicknameDialog::text() const
{
    return field_->text();
}

NicknameAnswer NicknameDialog::answer() const
{
    switch (result()) {
    case int(NicknameAnswer::Connect):
        return NicknameAnswer::Connect;
    case int(NicknameAnswer::Disconnect):
        return NicknameAnswer::Disconnect;
    default:
        return NicknameAnswer::Cancel;
    }
}

void NicknameDialog::answerWith(NicknameAnswer answer)
{
    if (answer == NicknameAnswer::Connect && !connect_->isEnabled())
        return;
    // The dialog's result code carries the answer; Cancel is QDialog::Rejected (0).
    static_assert(int(NicknameAnswer::Cancel) == QDialog::Rejected);
    done(int(answer));
}

void NicknameDialog::reject()
{
    // Escape and the window's close button answer like "취소".
    answerWith(NicknameAnswer::Cancel);
}

void NicknameDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The program never activates itself otherwise; the dialog must take the keyboard.
    raise();
    activateWindow();
    field_->setFocus(Qt::ActiveWindowFocusReason);
}

NicknameReply runNicknameDialog(const QString &current)
{
    NicknameDialog dialog(current);
    dialog.exec();
    return {dialog.answer(), dialog.text()};
}
