#include "ui/capture_unavailable.h"

#include "ui/texts.h"

#include <QMessageBox>
#include <QPushButton>

void explainCaptureUnavailable(QPointer<QMessageBox> &open, bool xDisplayNamed)
{
    // One explanation at a time; asking again brings it back to the front.
    if (open) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }

    auto *box = new QMessageBox();
    box->setObjectName(QStringLiteral("captureUnavailable"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(Texts::programName());
    box->setText(Texts::captureUnavailableText());
    box->setInformativeText(Texts::captureUnavailableHelp(xDisplayNamed));
    // The command can be copied out of it.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setStandardButtons(QMessageBox::Ok);
    if (QAbstractButton *ok = box->button(QMessageBox::Ok))
        ok->setText(Texts::okTitle());
    open = box;
    box->show();
    box->raise();
    box->activateWindow();
}
