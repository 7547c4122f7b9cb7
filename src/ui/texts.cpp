#include "texts.h"

#include <algorithm>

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
    case ScanReason::Minimised:
        return QStringLiteral("게임 창 최소화");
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
    case ScanReason::Minimised:
        return QStringLiteral("게임 창 최소화") + unread;
    }
    return QString();
}

QString fetchingNote()
{
    return QStringLiteral("조회 중");
}
QString fetchingProgressNote(int seconds)
{
    return QStringLiteral("조회 중 · %1초").arg(seconds);
}
QString levelMismatchNote()
{
    return QStringLiteral("레벨 불일치");
}
QString fetchFailedNote()
{
    return QStringLiteral("조회 확인 필요");
}

QString waitText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1초").arg(std::max<qint64>(seconds, 0));
    return QStringLiteral("%1분").arg((seconds + 59) / 60);
}

QString fetchCause(LoadResult::Cause cause, int status)
{
    using Cause = LoadResult::Cause;
    switch (cause) {
    case Cause::Status:
        return status > 0 ? QStringLiteral("서버 응답 %1").arg(status) : QStringLiteral("서버 응답 오류");
    case Cause::Redirect:
        return QStringLiteral("리디렉션 거부");
    case Cause::TooLarge:
        return QStringLiteral("응답이 너무 큼");
    case Cause::Malformed:
        return QStringLiteral("응답 형식 오류");
    case Cause::Timeout:
        return QStringLiteral("연결 시간 초과");
    case Cause::Connection:
        return QStringLiteral("서버 연결 실패");
    case Cause::NoEndpoint:
        return QStringLiteral("서버 주소 없음");
    case Cause::InvalidName:
        return QStringLiteral("닉네임 형식 오류");
    case Cause::Cancelled:
        return QStringLiteral("취소됨");
    case Cause::None:
        break;
    }
    return QStringLiteral("알 수 없는 오류");
}

QString fetchFailedStatus(LoadResult::Cause cause, int status, qint64 secondsToRetry)
{
    return QStringLiteral("조회 실패 · %1 · %2 후 재시도").arg(fetchCause(cause, status), waitText(secondsToRetry));
}

QString fetchReceivedStatus(qint64 secondsToNext)
{
    return QStringLiteral("조회 완료 · %1 후 갱신").arg(waitText(secondsToNext));
}

QString fetchMismatchStatus(qint64 secondsToNext)
{
    return QStringLiteral("레벨 불일치 · %1 후 재조회").arg(waitText(secondsToNext));
}

QString fetchRunningStatus()
{
    return QStringLiteral("조회 중");
}

QString fetchIdleStatus(bool levelServed)
{
    return levelServed ? QStringLiteral("조회 대기") : QStringLiteral("조회 대기 · Lv. 260–289에서 조회");
}

QString reloadWaitTitle(qint64 seconds)
{
    return QStringLiteral("새로고침 · %1 후").arg(waitText(seconds));
}

QString reloadBusyTitle()
{
    return QStringLiteral("새로고침 · 조회 중");
}

QString forceShortfall()
{
    return QStringLiteral("어센틱포스 부족");
}

QString toggleDisplayTitle()
{
    return QStringLiteral("숨기기 / 보이기");
}
QString capturePermissionTitle()
{
    return QStringLiteral("화면 기록 설정");
}
QString quitTitle()
{
    return QStringLiteral("프로그램 종료");
}
QString autostartTitle()
{
    return QStringLiteral("로그인 시 자동 실행");
}
QString autostartFailedTitle()
{
    return QStringLiteral("로그인 시 자동 실행 · 설정하지 못함");
}
QString hideWithGameTitle()
{
    return QStringLiteral("게임 창이 없으면 숨기기");
}
QString toggleCommandHint()
{
    return QStringLiteral("단축키 설정: maple-hunt --toggle");
}
QString connectNicknameTitle()
{
    return QStringLiteral("닉네임 연결");
}
QString changeNicknameTitle()
{
    return QStringLiteral("닉네임 변경");
}
QString reloadTitle()
{
    return QStringLiteral("새로고침");
}
QString efficiencyTitle()
{
    return QStringLiteral("경험치 효율");
}
QString terrainTitle()
{
    return QStringLiteral("편한 지형");
}

QString nicknameRule()
{
    return QStringLiteral("2–12자 · 한글, 영문, 숫자만");
}

QString programName()
{
    return QStringLiteral("메이플스토리 사냥터");
}

QString autostartComment()
{
    return QStringLiteral("게임 화면의 레벨을 읽어 추천 사냥터를 게임 위에 보여 줍니다");
}

} // namespace Texts
