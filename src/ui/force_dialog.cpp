#include "ui/force_dialog.h"

#include "platform/settings.h"
#include "ui/texts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

std::optional<qint64> forceEntry(const QString &text)
{
    return platform::forceFromText(text).value;
}

ForceDialog::ForceDialog(const TypedForce &current, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("forceDialog"));
    setWindowTitle(Texts::programName());
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    auto *message = new QLabel(Texts::forceDialogMessage(), this);
    message->setObjectName(QStringLiteral("message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    auto *whereShown = new QLabel(Texts::forceWhereShown(), this);
    whereShown->setObjectName(QStringLiteral("whereShown"));
    whereShown->setTextFormat(Qt::PlainText);
    whereShown->setWordWrap(true);

    auto field = [this](const std::optional<qint64> &value, const QString &name) {
        auto *edit = new QLineEdit(value ? QString::number(*value) : QString(), this);
        edit->setObjectName(name);
        edit->setPlaceholderText(Texts::forceNotEntered());
        edit->setFixedWidth(120);
        QObject::connect(edit, &QLineEdit::textChanged, this, &ForceDialog::judge);
        return edit;
    };
    arcane_ = field(current.arcane, QStringLiteral("arcane"));
    authentic_ = field(current.authentic, QStringLiteral("authentic"));

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton(Texts::saveTitle(), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("save"));
    QPushButton *cancel = buttons->addButton(Texts::cancelTitle(), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    save_->setDefault(true);
    QObject::connect(save_, &QPushButton::clicked, this, [this] {
        if (entered())
            accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(Texts::forceName(true), arcane_);
    form->addRow(Texts::forceName(false), authentic_);
    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    message->setFixedWidth(320);
    whereShown->setFixedWidth(320);
    problem_->setFixedWidth(320);
    layout->addWidget(message);
    layout->addWidget(whereShown);
    layout->addLayout(form);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
    judge();
}

std::optional<TypedForce> ForceDialog::entered() const
{
    if (!Texts::forceEntryProblem(arcane_->text()).isEmpty() || !Texts::forceEntryProblem(authentic_->text()).isEmpty())
        return std::nullopt;
    return TypedForce{forceEntry(arcane_->text()), forceEntry(authentic_->text())};
}

void ForceDialog::judge()
{
    QString problem;
    for (const auto &[edit, arcane] : {std::pair{arcane_, true}, std::pair{authentic_, false}}) {
        const QString why = Texts::forceEntryProblem(edit->text());
        if (!why.isEmpty() && problem.isEmpty())
            problem = Texts::forceName(arcane) + QStringLiteral(": ") + why;
    }
    problem_->setText(problem);
    save_->setEnabled(problem.isEmpty());
}

std::optional<TypedForce> runForceDialog(const TypedForce &current)
{
    ForceDialog dialog(current);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.entered();
}
