#include "texts.h"

namespace Texts {

QString scanReason(ScanReason reason)
{
    switch (reason) {
    case ScanReason::NoPermission:
        return QStringLiteral("화면 기록 권한 필요");
    case ScanReason::CheckWindow:
        return QStringLiteral("게임 창 확인 필요");
    case ScanReason::SeveralWindows:
        return QStringLiteral("게임 창이 여러 개");
    case ScanReason::Hidden:
        return QStringLiteral("게임 창 가려짐");
    case ScanReason::WaitingForWindow:
        return QStringLiteral("메이플스토리 창 대기");
    case ScanReason::None:
    case ScanReason::ReadingLevel:
        break;
    }
    return QStringLiteral("레벨 확인 중");
}

QString staleCue(ScanReason reason)
{
    const QString unread = QStringLiteral(" · 레벨 미확인");
    switch (reason) {
    case ScanReason::None:
        return QString();
    case ScanReason::NoPermission:
        return QStringLiteral("화면 기록 권한 필요");
    case ScanReason::CheckWindow:
        return QStringLiteral("게임 창 확인") + unread;
    case ScanReason::WaitingForWindow:
        return QStringLiteral("게임 창 없음") + unread;
    case ScanReason::ReadingLevel:
        return QStringLiteral("Lv. 표시 없음") + unread;
    case ScanReason::SeveralWindows:
        return QStringLiteral("게임 창 여러 개") + unread;
    case ScanReason::Hidden:
        return QStringLiteral("게임 창 가려짐") + unread;
    }
    return QString();
}

QString fetchingNote() { return QStringLiteral("조회 중"); }
QString levelMismatchNote() { return QStringLiteral("레벨 불일치"); }
QString fetchFailedNote() { return QStringLiteral("조회 확인 필요"); }

QString forceShortfall() { return QStringLiteral("어센틱포스 부족"); }

QString toggleDisplayTitle() { return QStringLiteral("숨기기 / 복귀"); }
QString capturePermissionTitle() { return QStringLiteral("화면 기록 설정"); }
QString quitTitle() { return QStringLiteral("프로그램 종료"); }
QString connectNicknameTitle() { return QStringLiteral("닉네임 연결"); }
QString changeNicknameTitle() { return QStringLiteral("닉네임 변경"); }
QString reloadTitle() { return QStringLiteral("새로고침"); }
QString efficiencyTitle() { return QStringLiteral("경험치 효율"); }
QString terrainTitle() { return QStringLiteral("편한 지형"); }

QString programName() { return QStringLiteral("메이플스토리 사냥터"); }

} // namespace Texts
