#include "capture_permission.h"

#include "texts.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

void explainCapturePermission()
{
    // One explanation at a time; asking again brings it back to the front.
    static QPointer<QMessageBox> open;
    if (open) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }

    auto *box = new QMessageBox();
    box->setObjectName(QStringLiteral("capturePermission"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(Texts::programName());
    box->setText(QStringLiteral("화면 기록을 쓸 수 없어요"));
    box->setInformativeText(QStringLiteral(
        "이 프로그램은 X11로 게임 창을 찾아 레벨을 읽어요. 지금 세션에서는 X11 화면에 접근할 수 없어요.\n\n"
        "로그인 화면에서 X11(Xorg) 세션을 고르거나, XWayland가 켜진 Wayland 세션에서 "
        "게임과 이 프로그램을 실행한 뒤 다시 시작해 주세요."));
    box->setStandardButtons(QMessageBox::Ok);
    if (QAbstractButton *ok = box->button(QMessageBox::Ok))
        ok->setText(QStringLiteral("확인"));
    open = box;
    box->show();
    box->raise();
    box->activateWindow();
}
