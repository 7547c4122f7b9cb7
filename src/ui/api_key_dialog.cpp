#include "ui/api_key_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ApiKeyDialog::ApiKeyDialog(bool hasKey, Texts::KeyPlace place, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("apiKeyDialog"));
    setWindowTitle(Texts::programName());
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    auto label = [this](const QString &text, const QString &name) {
        auto *shown = new QLabel(text, this);
        shown->setObjectName(name);
        shown->setTextFormat(Qt::PlainText);
        shown->setWordWrap(true);
        shown->setFixedWidth(360);
        return shown;
    };
    QLabel *message = label(Texts::apiKeyMessage(), QStringLiteral("message"));
    place_ = label(Texts::apiKeyPlace(place), QStringLiteral("place"));
    QLabel *credit = label(QStringLiteral("Data based on NEXON Open API"), QStringLiteral("credit"));

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("key"));
    // The key is a password: never shown, never copied out of the field.
    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(Texts::apiKeyPlaceholder(hasKey));
    field_->setFixedWidth(360);
    problem_ = label(QString(), QStringLiteral("problem"));

    auto *buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton(Texts::saveTitle(), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("save"));
    QPushButton *cancel = buttons->addButton(Texts::cancelTitle(), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    if (hasKey) {
        remove_ = buttons->addButton(Texts::removeKeyTitle(), QDialogButtonBox::DestructiveRole);
        remove_->setObjectName(QStringLiteral("remove"));
        QObject::connect(remove_, &QPushButton::clicked, this, [this] {
            reply_ = {ApiKeyAnswer::Remove, QString()};
            accept();
        });
    }
    save_->setDefault(true);
    auto judge = [this] {
        const QString why = Texts::apiKeyProblem(field_->text());
        problem_->setText(why);
        save_->setEnabled(why.isEmpty() && !field_->text().trimmed().isEmpty());
    };
    QObject::connect(field_, &QLineEdit::textChanged, this, judge);
    judge();
    QObject::connect(save_, &QPushButton::clicked, this, [this] {
        if (!save_->isEnabled())
            return;
        reply_ = {ApiKeyAnswer::Save, field_->text().trimmed()};
        accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(message);
    layout->addWidget(place_);
    layout->addWidget(field_);
    layout->addWidget(problem_);
    layout->addWidget(credit);
    layout->addWidget(buttons);
}

ApiKeyReply runApiKeyDialog(bool hasKey, Texts::KeyPlace place)
{
    ApiKeyDialog dialog(hasKey, place);
    dialog.exec();
    return dialog.reply();
}
