#include "ui/texts.h"

#include "platform/settings.h"

#include <algorithm>

namespace Texts {

QString scanReason(ScanReason reason)
{
    switch (reason) {
    case ScanReason::CaptureUnavailable:
        return QStringLiteral("게임 창을 읽을 수 없음 · X11 화면 필요");
    case ScanReason::CheckWindow:
        return QStringLiteral("게임 창 확인 필요");
    case ScanReason::SeveralWindows:
        return QStringLiteral("게임 창이 여러 개");
    case ScanReason::Hidden:
        return QStringLiteral("게임 창 가려짐");
    case ScanReason::Minimised:
        return QStringLiteral("게임 창 최소화");
    case ScanReason::WaitingForWindow:
        return QStringLiteral("메이플스토리 창을 찾는 중");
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
    case ScanReason::CaptureUnavailable:
        return QStringLiteral("X11 화면 필요");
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
QString otherCharacterNote()
{
    return QStringLiteral("닉네임 불일치");
}
QString fetchFailedNote()
{
    return QStringLiteral("조회 확인 필요");
}
QString fetchNote(const FetchNote &note)
{
    switch (note.kind) {
    case FetchNote::Kind::None:
        break;
    case FetchNote::Kind::Fetching:
        return note.seconds > 0 ? fetchingProgressNote(note.seconds) : fetchingNote();
    case FetchNote::Kind::LevelMismatch:
        return levelMismatchNote();
    case FetchNote::Kind::OtherCharacter:
        return otherCharacterNote();
    case FetchNote::Kind::Failed:
        return fetchFailureCause(note.cause);
    }
    return QString();
}

QString fetchFailureCause(FetchNote::Cause cause)
{
    switch (cause) {
    case FetchNote::Cause::BadKey:
        return QStringLiteral("API 키 오류");
    case FetchNote::Cause::GameMaintenance:
        return QStringLiteral("게임 점검 중");
    case FetchNote::Cause::ApiMaintenance:
        return QStringLiteral("API 점검 중");
    case FetchNote::Cause::Preparing:
        return QStringLiteral("데이터 준비 중");
    case FetchNote::Cause::Quota:
        return QStringLiteral("오늘 호출 한도");
    case FetchNote::Cause::NoCharacter:
        return QStringLiteral("닉네임 없음");
    case FetchNote::Cause::Connection:
        return QStringLiteral("연결 실패");
    case FetchNote::Cause::Unknown:
        break;
    }
    return fetchFailedNote();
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
    return levelServed
        ? QStringLiteral("조회 대기")
        : QStringLiteral("조회 대기 · Lv. %1–%2에서 조회").arg(rules::arcaneLevel).arg(rules::lastTableLevel);
}

QString reloadWaitTitle(qint64 seconds)
{
    return QStringLiteral("새로고침 · %1 후").arg(waitText(seconds));
}

QString reloadBusyTitle()
{
    return QStringLiteral("새로고침 · 조회 중");
}

QString nextGround(qint64 level, const QString &name)
{
    return QStringLiteral("다음: Lv.%1 %2").arg(level).arg(name);
}

QString belowTable(qint64 firstLevel)
{
    return QStringLiteral("Lv.%1부터 사냥터를 추천합니다").arg(firstLevel);
}

QString pastTable()
{
    return QStringLiteral("이 레벨의 추천은 아직 없습니다");
}

QString highestLevel(qint64 highest)
{
    return QStringLiteral("Lv.%1은 최고 레벨입니다").arg(highest);
}

QString forceShortfall(bool arcane)
{
    return forceName(arcane) + QStringLiteral(" 부족");
}

QString forceName(bool arcane)
{
    return arcane ? QStringLiteral("아케인포스") : QStringLiteral("어센틱포스");
}

QString playerForce(qint64 force)
{
    return QStringLiteral("내 %1").arg(force);
}

QString groundForce(qint64 force)
{
    return QStringLiteral("사냥터 %1").arg(force);
}

QString nearestGroundTitle()
{
    return QStringLiteral("가장 가까운 사냥터");
}

QStringList nextForMoreForce(const QString &region, const QString &name, bool arcane, qint64 more)
{
    const QString force = QStringLiteral("%1 +%2").arg(forceName(arcane)).arg(more);
    return {QStringLiteral("다음: %1 %2 · %3").arg(region, name, force),
            QStringLiteral("다음: %1 · %2").arg(name, force), QStringLiteral("다음: %1 · +%2").arg(name).arg(more),
            QStringLiteral("다음 사냥터 · %1").arg(force)};
}

QStringList nextAtLevel(qint64 level, const QString &name)
{
    return {nextGround(level, name), QStringLiteral("다음: Lv.%1").arg(level)};
}

QString monsterLevels(const std::vector<std::int64_t> &monsters, qint64 level)
{
    if (monsters.empty())
        return QString();
    const auto gap = [level](std::int64_t monster) {
        const qint64 g = monster - level;
        return g < 0 ? QString::number(g) : QStringLiteral("+%1").arg(g);
    };
    const std::int64_t low = monsters.front(), high = monsters.back();
    if (low == high)
        return QStringLiteral("Lv.%1 (%2)").arg(low).arg(gap(low));
    return QStringLiteral("Lv.%1~%2 (%3~%4)").arg(low).arg(high).arg(gap(low), gap(high));
}

QString monstersTitle()
{
    return QStringLiteral("몬스터");
}

QString typedForceName(bool arcane)
{
    return QStringLiteral("입력한 ") + forceName(arcane);
}

QString apiCredit()
{
    return QStringLiteral("Data based on NEXON Open API");
}

QString unknownGroundsNote()
{
    return QStringLiteral("기어드락 사냥터 정보 없음");
}

QString cardTooltip(const std::vector<rules::ShownGround> &alternatives, qint64 level, std::optional<qint64> power)
{
    QStringList lines;
    if (power)
        lines << combatPowerTitle() + u' ' + combatPower(*power);
    if (alternatives.empty())
        return lines.join(u'\n');
    lines << QStringLiteral("자리가 없으면");
    for (const rules::ShownGround &g : alternatives) {
        QString line = QStringLiteral("· %1 %2").arg(QString::fromStdString(g.region), QString::fromStdString(g.name));
        if (g.force != rules::ForceKind::None)
            line += QStringLiteral(" · %1 %2").arg(forceName(g.force == rules::ForceKind::Arcane)).arg(g.need);
        if (!g.monsters.empty())
            line += QStringLiteral(" · 몬스터 ") + monsterLevels(g.monsters, level);
        lines << line;
    }
    return lines.join(u'\n');
}

QString combatPower(qint64 power)
{
    if (power <= 0)
        return QStringLiteral("0");
    // 조, 억 and 만 each stand for four more digits.
    static const char16_t *const units[] = {u"조", u"억", u"만", u""};
    static constexpr qint64 sizes[] = {1'0000'0000'0000LL, 1'0000'0000LL, 1'0000LL, 1LL};
    QStringList groups;
    qint64 rest = power;
    for (int i = 0; i < 4; ++i) {
        const qint64 group = rest / sizes[i];
        rest %= sizes[i];
        if (group > 0)
            groups << QString::number(group) + QString::fromUtf16(units[i]);
    }
    return groups.join(u' ');
}

QString combatPowerTitle()
{
    return QStringLiteral("전투력");
}

QString forceEntryProblem(const QString &text)
{
    // The rule the settings file reads the typed Force by, in the player's words.
    using Problem = platform::ForceText::Problem;
    switch (platform::forceFromText(text).problem) {
    case Problem::None:
        break;
    case Problem::Negative:
        return QStringLiteral("0 이상의 정수만 입력할 수 있어요.");
    case Problem::Fraction:
        return QStringLiteral("소수점 없이 정수로 입력해 주세요.");
    case Problem::Comma:
        return QStringLiteral("쉼표 없이 숫자만 입력해 주세요.");
    case Problem::NotDigits:
        return QStringLiteral("숫자(0–9)만 입력할 수 있어요.");
    case Problem::TooLarge:
        return QStringLiteral("포스는 %1 이하로 입력해 주세요.").arg(platform::ForceText::largest);
    }
    return QString();
}

QString forceDialogTitle()
{
    return QStringLiteral("포스 직접 입력");
}

QString forceDialogMessage()
{
    return QStringLiteral("캐릭터의 포스를 입력하면 그 포스로 갈 수 있는 사냥터를 추천해요.\n"
                          "Lv.%1–%2는 아케인포스, Lv.%3 이상은 두 포스를 모두 써요(아케인 사냥터도 열려 있어요). "
                          "비우면 사용하지 않아요.\nNEXON Open API 키가 있으면 API에서 읽은 포스를 먼저 써요.")
        .arg(rules::arcaneLevel)
        .arg(rules::authenticLevel - 1)
        .arg(rules::authenticLevel);
}

QString forceWhereShown()
{
    return QStringLiteral("포스는 게임의 캐릭터 스탯 창에 아케인포스·어센틱포스로 나와요. "
                          "심볼 창에서도 아케인심볼·어센틱심볼의 포스 합계를 볼 수 있어요.");
}

QString typedForceTitle()
{
    return QStringLiteral("포스 직접 입력…");
}

QString apiKeyTitle()
{
    return QStringLiteral("NEXON Open API 키…");
}

QString apiKeyMessage()
{
    return QStringLiteral("NEXON Open API 키(무료)를 넣으면, 연결한 닉네임의 레벨·직업·전투력·포스를 이 프로그램이 "
                          "직접 조회해요.");
}

QString apiKeyStepsTitle()
{
    return QStringLiteral("키 받는 법");
}

QString apiKeyAddress()
{
    return QStringLiteral("https://openapi.nexon.com");
}

QStringList apiKeySteps()
{
    return {
        QStringLiteral("openapi.nexon.com에 넥슨 ID로 로그인해요."),
        QStringLiteral("내 애플리케이션 › 애플리케이션 등록에서 게임은 메이플스토리, 단계는 개발 단계를 고르고 "
                       "서비스명(아무 이름이나)을 적어요."),
        QStringLiteral("약관에 동의하고 등록하면 키가 나와요."),
        QStringLiteral("내 애플리케이션 › 애플리케이션 상세에서 API Key를 복사해 아래 칸에 붙여 넣어요."),
    };
}

QString apiKeyCost()
{
    return QStringLiteral(
        "개발 단계 키는 하루 1,000회까지 호출할 수 있고, 이 프로그램은 게임 중 약 15분마다 3회쯤 써요.");
}

QString apiKeyPlace(KeyPlace place)
{
    switch (place) {
    case KeyPlace::Environment:
        return QStringLiteral("키는 환경 변수 MAPLE_NEXON_API_KEY에서 왔어요. 여기서 바꾸면 이번 실행에만 적용돼요.");
    case KeyPlace::SecretService:
        return QStringLiteral("키는 데스크톱 키링(Secret Service)에 보관돼요. 설정 파일에는 저장되지 않아요.");
    case KeyPlace::ThisRun:
        return QStringLiteral("키링(Secret Service)을 쓸 수 없어 키는 이번 실행 동안만 보관돼요. "
                              "다음 실행 때 다시 입력해야 해요.");
    case KeyPlace::Nowhere:
        break;
    }
    return QStringLiteral("저장된 키가 없어요. 키는 데스크톱 키링(Secret Service)에 보관되고 설정 파일에는 "
                          "저장되지 않아요.");
}

QString apiKeyProblem(const QString &text)
{
    const QString entry = text.trimmed();
    if (entry.isEmpty())
        return QString();
    for (const QChar c : entry) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return QStringLiteral("API 키에는 공백이나 한글이 들어가지 않아요. 복사한 키를 그대로 붙여 넣어 주세요.");
    }
    if (entry.size() < 16 || entry.size() > 512)
        return QStringLiteral("API 키의 길이가 맞지 않아요. 키 전체를 붙여 넣어 주세요.");
    return QString();
}

QString apiOutcome(ApiOutcome::Kind kind, const QString &errorName, int status)
{
    using Kind = ApiOutcome::Kind;
    switch (kind) {
    case Kind::Ok:
        return QStringLiteral("API 조회 완료");
    case Kind::BadKey:
        return QStringLiteral("API 키가 올바르지 않음");
    case Kind::NoCharacter:
        return QStringLiteral("그 닉네임의 캐릭터가 없음");
    case Kind::OtherCharacter:
        return QStringLiteral("API가 다른 캐릭터를 알려 줌");
    case Kind::Preparing:
        return QStringLiteral("API 데이터 준비 중");
    case Kind::NoData:
        return QStringLiteral("아직 조회할 데이터가 없음");
    case Kind::GameMaintenance:
        return QStringLiteral("게임 점검 중");
    case Kind::ApiMaintenance:
        return QStringLiteral("API 점검 중");
    case Kind::QuotaSpent:
        return QStringLiteral("API 호출 한도 초과");
    case Kind::Forbidden:
        return QStringLiteral("API 키에 권한 없음");
    case Kind::ServerError:
        return status > 0 ? QStringLiteral("API 서버 오류 %1").arg(status) : QStringLiteral("API 서버 오류");
    case Kind::BadRequest:
        return QStringLiteral("API 요청 거부 %1").arg(errorName).trimmed();
    case Kind::UnknownError:
        return errorName.isEmpty() ? QStringLiteral("API 응답 %1").arg(status)
                                   : QStringLiteral("API 오류 %1").arg(errorName);
    case Kind::Malformed:
        return QStringLiteral("API 응답 형식 오류");
    case Kind::Network:
        return QStringLiteral("API 서버에 연결 못 함");
    case Kind::NoKey:
        return QStringLiteral("API 키 없음");
    case Kind::Cancelled:
        break;
    }
    return QStringLiteral("취소됨");
}

QString apiStatus(const QString &outcome, qint64 callsToday)
{
    return outcome + QStringLiteral(" · ") + apiCallsToday(callsToday);
}

QString apiCallsToday(qint64 calls)
{
    return QStringLiteral("오늘 API %1회 사용").arg(calls);
}

QString apiRetryStatus(const QString &outcome, qint64 secondsToRetry)
{
    return QStringLiteral("%1 · %2 후 재시도").arg(outcome, waitText(secondsToRetry));
}

QString apiQuotaStopStatus(qint64 quota)
{
    return QStringLiteral("자동 조회 멈춤 · 하루 한도 %1회 가까움").arg(quota);
}

QString serviceUrlRefusedStatus(bool builtInUsed)
{
    const QString refused = QStringLiteral("serviceUrl 거부됨 · https만 (http는 이 컴퓨터만)");
    return builtInUsed ? refused + QStringLiteral(" · 기본 서버 사용") : refused;
}

QString toggleDisplayTitle()
{
    return QStringLiteral("숨기기 / 보이기");
}
QString captureUnavailableTitle()
{
    return QStringLiteral("게임 창을 읽으려면 (X11 안내)");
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
QString hotkeyHint(const QString &key)
{
    return QStringLiteral("%1 키로 숨기기 / 보이기").arg(key);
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

QString nicknameHeading()
{
    return QStringLiteral("캐릭터 닉네임");
}
QString nicknameInformative()
{
    return QStringLiteral("연결하면 Wendrel 서버에서 닉네임으로 공개 정보를 조회해요.\nData based on NEXON Open API");
}
QString nicknamePlaceholder()
{
    return QStringLiteral("닉네임");
}
QString connectTitle()
{
    return QStringLiteral("연결");
}
QString disconnectTitle()
{
    return QStringLiteral("연결 해제");
}

QString saveTitle()
{
    return QStringLiteral("저장");
}
QString cancelTitle()
{
    return QStringLiteral("취소");
}
QString okTitle()
{
    return QStringLiteral("확인");
}
QString apiKeyPlaceholder(bool hasKey)
{
    return hasKey ? QStringLiteral("새 키 (비우면 그대로)") : QStringLiteral("API 키");
}
QString removeKeyTitle()
{
    return QStringLiteral("키 삭제");
}
QString forceNotEntered()
{
    return QStringLiteral("미입력");
}

QString captureUnavailableText()
{
    return QStringLiteral("게임 창을 읽을 수 없어요: X11 화면이 필요해요");
}
QString captureUnavailableHelp(bool xDisplayNamed)
{
    const QString restart = xDisplayNamed
        ? QStringLiteral("3. 이 프로그램을 X11로 다시 시작하세요. 터미널에서:\n    QT_QPA_PLATFORM=xcb maple-hunt")
        : QStringLiteral("3. XWayland가 켜진 세션에서 이 프로그램을 다시 시작하세요 (DISPLAY가 있어야 해요).");
    return QStringLiteral(
               "maple-hunt는 X11로 게임 창을 찾아 레벨을 읽어요. 지금은 X11 화면 없이 그려지고 있어서 게임 창이 "
               "보이지 않아요.\n\n"
               "Wayland 세션에서는 게임과 이 프로그램 모두 XWayland로 실행해야 해요:\n"
               "1. XWayland를 켜세요. GNOME과 KDE Plasma는 기본으로 켜져 있고, sway는 설정에 "
               "\"xwayland enable\"이 있어야 해요.\n"
               "2. 게임을 XWayland로 실행하세요. Wine과 Proton은 기본으로 XWayland를 써요 "
               "(Wine의 Wayland 드라이버는 끄세요).\n")
        + restart + QStringLiteral("\n\nX11(Xorg) 세션이라면 그대로 실행하면 돼요.");
}

QString cardTitle()
{
    return QStringLiteral("사냥터");
}
QString kindBadge(rules::Kind kind)
{
    return kind == rules::Kind::Terrain ? QStringLiteral("지형") : QStringLiteral("효율");
}
QString regionTitle()
{
    return QStringLiteral("지역");
}
QString routeTitle()
{
    return QStringLiteral("이동");
}
QString huntingInfoTitle()
{
    return QStringLiteral("사냥 정보");
}
QString requiredForceTitle(bool arcane)
{
    return arcane ? QStringLiteral("필요 아케인포스") : QStringLiteral("필요 어센틱포스");
}
QString captureRequest()
{
    return QStringLiteral("게임 창을 읽을 수 없음 · X11 화면 필요  ›");
}

QString settingsLabel()
{
    return QStringLiteral("설정");
}
QString foldLabel(bool folded)
{
    return folded ? QStringLiteral("펼치기") : QStringLiteral("접기");
}
QString gripLabel()
{
    return QStringLiteral("끌어서 옮기기");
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
