#include "ui/api_key_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int textWidth = 380;

QLabel *wrappedLabel(QWidget *parent, const QString &text, const QString &name)
{
    auto *shown = new QLabel(text, parent);
    shown->setObjectName(name);
    shown->setTextFormat(Qt::PlainText);
    shown->setWordWrap(true);
    shown->setFixedWidth(textWidth);
    return shown;
}

// The steps to a key as a numbered list, the address in the first one a link that opens
// in the browser (and can be selected and copied).
QLabel *stepsLabel(QWidget *parent)
{
    const QString address = Texts::apiKeyAddress();
    const QString shownAddress = QString(address).remove(QStringLiteral("https://"));
    QString html = QStringLiteral("<b>%1</b><ol style=\"margin-left: 0px; -qt-list-indent: 1;\">")
                       .arg(Texts::apiKeyStepsTitle().toHtmlEscaped());
    for (const QString &step : Texts::apiKeySteps()) {
        QString item = step.toHtmlEscaped();
        item.replace(shownAddress, QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), shownAddress));
        html += QStringLiteral("<li>%1</li>").arg(item);
    }
    html += QStringLiteral("</ol>");
    auto *steps = new QLabel(html, parent);
    steps->setObjectName(QStringLiteral("steps"));
    steps->setTextFormat(Qt::RichText);
    steps->setWordWrap(true);
    steps->setFixedWidth(textWidth);
    steps->setTextInteractionFlags(Qt::TextBrowserInteraction);
    steps->setOpenExternalLinks(true);
    return steps;
}

} // namespace

ApiKeyDialog::ApiKeyDialog(bool hasKey, Texts::KeyPlace place, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("apiKeyDialog"));
    setWindowTitle(Texts::programName());
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(wrappedLabel(this, Texts::apiKeyMessage(), QStringLiteral("message")));
    layout->addWidget(stepsLabel(this));
    layout->addWidget(wrappedLabel(this, Texts::apiKeyCost(), QStringLiteral("cost")));
    place_ = wrappedLabel(this, Texts::apiKeyPlace(place), QStringLiteral("place"));
    layout->addWidget(place_);
    layout->addWidget(makeField(hasKey));
    problem_ = wrappedLabel(this, QString(), QStringLiteral("problem"));
    layout->addWidget(problem_);
    layout->addWidget(wrappedLabel(this, QStringLiteral("Data based on NEXON Open API"), QStringLiteral("credit")));
    layout->addWidget(makeButtons(hasKey));
    judge();
    field_->setFocus(Qt::OtherFocusReason);
}

QLineEdit *ApiKeyDialog::makeField(bool hasKey)
{
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("key"));
    // The key is a password: never shown, never copied out of the field.
    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(Texts::apiKeyPlaceholder(hasKey));
    field_->setFixedWidth(textWidth);
    QObject::connect(field_, &QLineEdit::textChanged, this, &ApiKeyDialog::judge);
    return field_;
}

QDialogButtonBox *ApiKeyDialog::makeButtons(bool hasKey)
{
    auto *buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton(Texts::saveTitle(), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("save"));
    save_->setDefault(true);
    QObject::connect(save_, &QPushButton::clicked, this, [this] {
        if (!save_->isEnabled())
            return;
        reply_ = {ApiKeyAnswer::Save, field_->text().trimmed()};
        accept();
    });
    QPushButton *cancel = buttons->addButton(Texts::cancelTitle(), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    if (hasKey) {
        remove_ = buttons->addButton(Texts::removeKeyTitle(), QDialogButtonBox::DestructiveRole);
        remove_->setObjectName(QStringLiteral("remove"));
        QObject::connect(remove_, &QPushButton::clicked, this, [this] {
            reply_ = {ApiKeyAnswer::Remove, QString()};
            accept();
        });
    }
    return buttons;
}

void ApiKeyDialog::judge()
{
    const QString why = Texts::apiKeyProblem(field_->text());
    problem_->setText(why);
    save_->setEnabled(why.isEmpty() && !field_->text().trimmed().isEmpty());
}

ApiKeyReply runApiKeyDialog(bool hasKey, Texts::KeyPlace place)
{
    ApiKeyDialog dialog(hasKey, place);
    dialog.exec();
    return dialog.reply();
}
