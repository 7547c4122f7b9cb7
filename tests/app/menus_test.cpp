// The settings, kind and tray menus, the kind actions and the explanation of a game window
// that cannot be read.

#include "model_names.h"
#include "platform/autostart.h"
#include "profile_harness.h"
#include "ui/capture_unavailable.h"
#include "ui/click_area.h"
#include "ui/floating.h"
#include "ui/handle_view.h"
#include "ui/texts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTest>

using platform::Autostart;
using platform::Point;

using namespace harness;

namespace {

namespace Setting = platform::Setting;

// The display placed with the handle's origin at (1000, 300), on screen.
struct Placed : Harness {
    explicit Placed(const QString &nickname = QString())
        : Harness(nickname)
    {
        overlay().place(Point{1000, 300}, false);
        overlay().showHandleAndCard();
    }
};

// A left click on the click panel, laid over the card as a poll pass lays it.
void clickThePanel(Harness &h)
{
    h.overlay().showClickPanel();
    ASSERT_TRUE(h.overlay().clickPanelShown());
    QTest::mouseClick(h.panels().clickArea(), Qt::LeftButton, {}, QPoint(5, 5));
}

QStringList titles(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list << QString::fromUtf8(text);
    return list;
}

} // namespace

TEST(SettingsMenu, HasOneOfThreeFormsAndOpensUnderTheGear)
{
    struct Case {
        const char *what;
        bool tray;
        bool served;
        QString nickname;
        bool canCapture;
        QStringList items;
    };
    const Case cases[] = {
        {"no endpoint", true, false, QString(), true,
         titles({"포스 직접 입력…", "NEXON Open API 키…", "로그인 시 자동 실행", "게임 창이 없으면 숨기기",
                 "프로그램 종료"})},
        {"no endpoint, nickname set", true, false, QStringLiteral("Hero12"), true,
         titles({"포스 직접 입력…", "NEXON Open API 키…", "로그인 시 자동 실행", "게임 창이 없으면 숨기기",
                 "프로그램 종료"})},
        {"endpoint, no nickname", true, true, QString(), true,
         titles({"닉네임 연결", "포스 직접 입력…", "NEXON Open API 키…", "로그인 시 자동 실행",
                 "게임 창이 없으면 숨기기", "프로그램 종료"})},
        // Connected: a status line first (nothing fetched at level 0).
        {"endpoint and nickname", true, true, QStringLiteral("Hero12"), true,
         titles({"조회 대기 · Lv. 200–299에서 조회", "닉네임 변경", "새로고침", "포스 직접 입력…", "NEXON Open API 키…",
                 "로그인 시 자동 실행", "게임 창이 없으면 숨기기", "프로그램 종료"})},
        // Without a tray the tray's actions come here too; hiding only with a working
        // hotkey to bring the display back, and there is none here; the explanation
        // only while capture is not allowed.
        {"no tray, no endpoint", false, false, QString(), true,
         titles({"포스 직접 입력…", "NEXON Open API 키…", "로그인 시 자동 실행", "게임 창이 없으면 숨기기",
                 "프로그램 종료"})},
        {"no tray, capture refused", false, false, QString(), false,
         titles({"포스 직접 입력…", "NEXON Open API 키…", "게임 창을 읽으려면 (X11 안내)", "로그인 시 자동 실행",
                 "게임 창이 없으면 숨기기", "프로그램 종료"})},
        {"no tray, endpoint and nickname", false, true, QStringLiteral("Hero12"), false,
         titles({"조회 대기 · Lv. 200–299에서 조회", "닉네임 변경", "새로고침", "포스 직접 입력…", "NEXON Open API 키…",
                 "게임 창을 읽으려면 (X11 안내)", "로그인 시 자동 실행", "게임 창이 없으면 숨기기", "프로그램 종료"})},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Placed h(k.nickname);
        h.served = k.served;
        h.trayAvailable = k.tray;
        h.canCapture = k.canCapture;
        h.menus().installTrayItem();
        ASSERT_EQ(h.menus().hasTrayItem(), k.tray);
        h.panels().handleView()->settingsButton()->click();

        ASSERT_EQ(h.popped.size(), 1u);
        const ShownMenu &shown = h.popped.front();
        EXPECT_EQ(shown.titles, k.items);
        // "프로그램 종료" last, set apart by the one separator.
        EXPECT_EQ(shown.separators, 1);
        ASSERT_GE(shown.layout.size(), 2);
        EXPECT_EQ(shown.layout.at(shown.layout.size() - 2), QStringLiteral("---"));
        // The status line is a state, not an action.
        if (k.served && !k.nickname.isEmpty()) {
            EXPECT_FALSE(shown.enabled.front());
        }
        EXPECT_EQ(shown.withShortcut, 0);
        EXPECT_EQ(shown.withIcon, 0);
        // The autostart item, unchecked without an entry, and going away with the game,
        // on by default.
        EXPECT_EQ(std::count(shown.checkable.begin(), shown.checkable.end(), true), 2);
        EXPECT_TRUE(shown.checkable[shown.checkable.size() - 3]) << "the autostart item";
        EXPECT_FALSE(shown.checked[shown.checked.size() - 3]) << "no autostart entry yet";
        EXPECT_TRUE(shown.checkable[shown.checkable.size() - 2]);
        EXPECT_TRUE(shown.checked[shown.checked.size() - 2]) << "on by default";
        // Top-left corner 33 points below the handle's top edge, at its left edge.
        EXPECT_EQ(shown.at, QPoint(1000, 300 + 33));
    }
}

TEST(SettingsMenu, ItemsReachTheirActions)
{
    Placed h;
    h.model().setLevel(275);

    // "닉네임 연결" opens the nickname dialog; connecting fetches at once.
    h.server.enqueue(replyScript(QStringLiteral("Hero12"), 275, 120));
    h.answers.push_back({NicknameAnswer::Connect, QStringLiteral("Hero12")});
    h.pick = QStringLiteral("닉네임 연결");
    h.menus().showSettingsMenu();
    EXPECT_EQ(h.asked, QStringList{QString()});
    EXPECT_EQ(h.profile().nickname(), QStringLiteral("Hero12"));
    ASSERT_TRUE(h.waitForFetch());
    EXPECT_EQ(h.made, 1);

    // "새로고침" is the reload: held back for 30 seconds, then a fetch asked for by the player.
    h.pick = QStringLiteral("새로고침");
    h.menus().showSettingsMenu();
    EXPECT_EQ(h.made, 1);
    h.clock += 30s;
    h.server.enqueue(replyScript(QStringLiteral("Hero12"), 275, 120));
    h.pick = QStringLiteral("새로고침");
    h.menus().showSettingsMenu();
    EXPECT_EQ(h.made, 2);
    ASSERT_TRUE(h.waitForFetch());
    EXPECT_EQ(h.requestBody(1).value("refresh").toBool(false), true);

    // "닉네임 변경" shows the connected nickname to the dialog.
    h.pick = QStringLiteral("닉네임 변경");
    h.menus().showSettingsMenu();
    EXPECT_EQ(h.asked.last(), QStringLiteral("Hero12"));
}

// The settings menu's first line tells how the last fetch went and when the next comes;
// "새로고침" is disabled with the wait left while it would do nothing.
TEST(SettingsMenu, TheStatusLineNamesEachFailureAndTheRefreshCountsDown)
{
    struct Case {
        const char *what;
        std::function<standin::Script()> script;
        const char *cause;
    };
    const Case cases[] = {
        {"server error", [] { return standin::Script::withStatus(500, "boom"); }, "서버 응답 500"},
        {"not found", [] { return standin::Script::withStatus(404); }, "서버 응답 404"},
        {"redirect", [] { return standin::Script::redirect(302, "http://127.0.0.1:1/v1/hunt"); }, "리디렉션 거부"},
        {"body over the limit", [] { return standin::Script::json(QByteArray(9000, ' ')); }, "응답이 너무 큼"},
        {"not a reply", [] { return standin::Script::json("{\"name\": \"Hero12\"}"); }, "응답 형식 오류"},
        {"silent service",
         [] {
             standin::Script s = replyScript(QStringLiteral("Hero12"), 275, 120);
             s.delayMs = 3000;
             return s;
         },
         "연결 시간 초과"},
        {"dropped connection", [] { return standin::Script::dropped(); }, "서버 연결 실패"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Placed h(QStringLiteral("Hero12"));
        const standin::Script script = k.script();
        // A short time-out for the service that keeps silent; time to spare for the others,
        // which a busy machine may serve slowly.
        h.timeoutMs = script.delayMs > 0 ? 300 : 20000;
        h.model().setLevel(275);
        h.server.enqueue(script);
        h.profile().refreshWhenDue();

        h.menus().showSettingsMenu();
        ASSERT_EQ(h.popped.size(), 1u);
        EXPECT_EQ(h.popped.back().titles.front(), QStringLiteral("조회 중"));
        EXPECT_EQ(h.popped.back().titles.at(2), QStringLiteral("새로고침 · 조회 중"));
        EXPECT_FALSE(h.popped.back().enabled.at(2));

        ASSERT_TRUE(h.waitForFetch());
        h.timeoutMs = 20000;
        h.clock += 13s;
        h.menus().showSettingsMenu();
        const ShownMenu &failed = h.popped.back();
        EXPECT_EQ(failed.titles.front(),
                  QStringLiteral("조회 실패 · %1 · 47초 후 재시도").arg(QString::fromUtf8(k.cause)));
        EXPECT_FALSE(failed.enabled.front());
        EXPECT_EQ(failed.titles.at(2), QStringLiteral("새로고침 · 47초 후"));
        EXPECT_FALSE(failed.enabled.at(2));
        // The card's short note: "연결 실패" where the service could not be reached.
        const QString cause = QString::fromUtf8(k.cause);
        const bool unreached = cause == QStringLiteral("연결 시간 초과") || cause == QStringLiteral("서버 연결 실패");
        EXPECT_EQ(h.noteText(), unreached ? QStringLiteral("연결 실패") : QStringLiteral("조회 확인 필요"));

        // Picking the disabled item does nothing; once the wait is over it fetches.
        h.clock += 47s;
        h.server.enqueue(replyScript(QStringLiteral("Hero12"), 275, 120));
        h.pick = QStringLiteral("새로고침");
        h.menus().showSettingsMenu();
        EXPECT_TRUE(h.popped.back().enabled.at(2));
        EXPECT_EQ(h.made, 2);
        ASSERT_TRUE(h.waitForFetch());
        h.menus().showSettingsMenu();
        EXPECT_EQ(h.popped.back().titles.front(), QStringLiteral("조회 완료 · 2분 후 갱신"));
        EXPECT_EQ(h.popped.back().titles.at(2), QStringLiteral("새로고침 · 30초 후"));
    }
}

// A "serviceUrl" the program refused is the settings menu's first line for as long as it
// stands and no API key is set, saying whether the built-in service is asked instead.
TEST(SettingsMenu, ARefusedServiceUrlIsNamedFirst)
{
    struct Case {
        const char *what;
        bool builtIn; // the built-in service is there to ask
        bool key;
        const char *first; // nothing: the menu as without the setting
    };
    const Case cases[] = {
        {"with a built-in service", true, false, "serviceUrl 거부됨 · https만 (http는 이 컴퓨터만) · 기본 서버 사용"},
        {"without one", false, false, "serviceUrl 거부됨 · https만 (http는 이 컴퓨터만)"},
        {"with an API key the service is not asked", true, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Placed h(QStringLiteral("Hero12"));
        h.served = c.builtIn;
        h.refusedServiceUrl = QStringLiteral("http://guild.example.org/v1/hunt");
        if (c.key)
            h.profile().setApiKey(apiKey);
        h.menus().showSettingsMenu();
        ASSERT_EQ(h.popped.size(), 1u);
        const ShownMenu &shown = h.popped.back();
        if (!c.first) {
            EXPECT_FALSE(shown.titles.front().startsWith(QStringLiteral("serviceUrl")))
                << shown.titles.front().toStdString();
            continue;
        }
        EXPECT_EQ(shown.titles.front(), QString::fromUtf8(c.first));
        EXPECT_FALSE(shown.enabled.front()) << "a state, not an action";
        // The rest is the menu of a served, or an unserved, connected character.
        EXPECT_EQ(shown.titles.contains(QStringLiteral("닉네임 변경")), c.builtIn);
    }
}

TEST(FetchTexts, WaitsAndCausesAsThePlayerReadsThem)
{
    using Cause = LoadResult::Cause;
    const struct {
        qint64 seconds;
        const char *text;
    } waits[] = {{0, "0초"}, {1, "1초"}, {59, "59초"}, {60, "1분"}, {61, "2분"}, {900, "15분"}};
    for (const auto &w : waits)
        EXPECT_EQ(Texts::waitText(w.seconds), QString::fromUtf8(w.text)) << w.seconds;
    const struct {
        Cause cause;
        int status;
        const char *text;
    } causes[] = {
        {Cause::Status, 500, "서버 응답 500"},       {Cause::Status, 0, "서버 응답 오류"},
        {Cause::Redirect, 302, "리디렉션 거부"},     {Cause::TooLarge, 200, "응답이 너무 큼"},
        {Cause::Malformed, 200, "응답 형식 오류"},   {Cause::Timeout, 0, "연결 시간 초과"},
        {Cause::Connection, 0, "서버 연결 실패"},    {Cause::NoEndpoint, 0, "서버 주소 없음"},
        {Cause::InvalidName, 0, "닉네임 형식 오류"}, {Cause::Cancelled, 0, "취소됨"},
    };
    for (const auto &c : causes)
        EXPECT_EQ(Texts::fetchCause(c.cause, c.status), QString::fromUtf8(c.text)) << c.text;
}

TEST(KindMenu, ChecksTheKindInUseAndSwitchesIt)
{
    Placed h;
    h.model().setLevel(120);
    h.model().setKind(kindOf(false));

    h.pick = QStringLiteral("편한 지형");
    clickThePanel(h);
    ASSERT_EQ(h.popped.size(), 1u);
    EXPECT_EQ(h.popped[0].titles, titles({"경험치 효율", "편한 지형"}));
    EXPECT_EQ(h.popped[0].checked, (std::vector<bool>{true, false}));
    EXPECT_EQ(h.popped[0].separators + h.popped[0].withShortcut + h.popped[0].withIcon, 0);
    // Top-left corner at the click panel's bottom-left corner, over the kind badge.
    EXPECT_EQ(h.popped[0].at, QPoint(1000 - 368 + 285, 300 - 7 + 21 + 34));

    EXPECT_TRUE(h.model().kind() == rules::Kind::Terrain);
    EXPECT_TRUE(h.settings.get<Setting::Terrain>());
    EXPECT_EQ(groundName(h.model()), QString::fromStdString(h.model().table().row(120, kindOf(true))->name));

    h.pick = QStringLiteral("경험치 효율");
    clickThePanel(h);
    EXPECT_EQ(h.popped[1].checked, (std::vector<bool>{false, true}));
    EXPECT_FALSE(h.model().kind() == rules::Kind::Terrain);
    EXPECT_FALSE(h.settings.get<Setting::Terrain>());
    EXPECT_EQ(groundName(h.model()), QString::fromStdString(h.model().table().row(120, kindOf(false))->name));
}

TEST(KindMenu, ChoosingTheCheckedKindStillStoresAndAnnouncesNothing)
{
    for (const bool easy : {true, false}) {
        SCOPED_TRACE(easy ? "terrain" : "efficiency");
        Placed h;
        h.model().setLevel(120);
        h.model().setKind(kindOf(easy));
        // The store says otherwise; only a fresh write puts it right.
        h.settings.set<Setting::Terrain>(!easy);
        QSignalSpy changed(&h.model(), &StateModel::changed);

        h.pick = easy ? QStringLiteral("편한 지형") : QStringLiteral("경험치 효율");
        h.menus().showKindMenu();
        ASSERT_EQ(h.popped.size(), 1u);
        EXPECT_EQ(h.popped[0].checked[easy ? 1 : 0], true);

        EXPECT_EQ(h.model().kind() == rules::Kind::Terrain, easy);
        EXPECT_EQ(h.settings.get<Setting::Terrain>(), easy);
        EXPECT_EQ(changed.count(), 0) << "the card has nothing new to show";
    }
}

TEST(KindMenu, WhileTheGameWindowCannotBeReadAClickExplainsWhy)
{
    for (const bool canCapture : {false, true}) {
        SCOPED_TRACE(canCapture ? "capture possible" : "capture impossible");
        Placed h;
        h.model().setReason(ScanReason::CaptureUnavailable);
        h.canCapture = canCapture;
        const bool easy = h.model().kind() == rules::Kind::Terrain;
        clickThePanel(h);
        EXPECT_TRUE(h.popped.empty()) << "no menu opens";
        EXPECT_EQ(h.explained, canCapture ? 0 : 1);
        EXPECT_EQ(h.model().kind() == rules::Kind::Terrain, easy);
        EXPECT_TRUE(h.model().captureUnavailable()) << "the poll loop, not the action, updates the flag";
    }
}

TEST(TrayMenu, HoldsItsItemsAndReachesTheirActions)
{
    Placed h;
    h.menus().installTrayItem();
    QMenu *menu = h.menus().trayMenu();
    ASSERT_TRUE(menu);
    // Capture works: the explanation could do nothing and is not shown.
    EXPECT_EQ(describe(*menu, QPoint()).layout,
              titles({"숨기기 / 보이기\tmaple-hunt --toggle", "---", "프로그램 종료"}));
    h.canCapture = false;
    emit menu->aboutToShow();
    const ShownMenu shown = describe(*menu, QPoint());
    // No hotkey works here (none is grabbed offscreen): the key column names the command
    // a desktop shortcut can run instead.
    EXPECT_EQ(
        shown.layout,
        titles({"숨기기 / 보이기\tmaple-hunt --toggle", "게임 창을 읽으려면 (X11 안내)", "---", "프로그램 종료"}));
    EXPECT_EQ(shown.withShortcut + shown.withIcon, 0);
    h.canCapture = true;
    emit menu->aboutToShow();
    EXPECT_EQ(describe(*menu, QPoint()).titles, titles({"숨기기 / 보이기\tmaple-hunt --toggle", "프로그램 종료"}));
    EXPECT_FALSE(h.menus().hasTrayItem()) << "without a tray no item is made; the handle's menu stays the way in";

    // Once there is a tray, installing again makes the item with the one menu.
    h.trayAvailable = true;
    h.menus().installTrayItem();
    EXPECT_TRUE(h.menus().hasTrayItem());
    EXPECT_EQ(h.menus().trayMenu(), menu);

    QAction *explanation = menu->actions().at(1);
    h.canCapture = true;
    explanation->trigger();
    EXPECT_EQ(h.explained, 0) << "with capture possible the item does nothing visible";
    h.canCapture = false;
    explanation->trigger();
    EXPECT_EQ(h.explained, 1);

    ASSERT_FALSE(h.overlay().isHidden());
    menu->actions().at(0)->trigger();
    EXPECT_TRUE(h.overlay().isHidden());
    EXPECT_FALSE(h.panels().handlePanel().isVisible());
    menu->actions().at(0)->trigger();
    EXPECT_FALSE(h.overlay().isHidden());
    EXPECT_TRUE(h.panels().handlePanel().isVisible());
}

// A plain click on the tray item hides or shows the display; the context click leaves it
// to the menu the item opens itself, and other clicks do nothing.
TEST(TrayMenu, APlainClickTogglesTheDisplayAndTheContextClickOpensTheMenu)
{
    Placed h;
    h.trayAvailable = true;
    h.menus().installTrayItem();
    QSystemTrayIcon *item = h.menus().trayItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->contextMenu(), h.menus().trayMenu()) << "the context click opens the tray menu";

    emit item->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(h.overlay().isHidden());
    EXPECT_FALSE(h.panels().handlePanel().isVisible());
    EXPECT_FALSE(h.panels().cardPanel().isVisible());
    for (const auto reason : {QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown}) {
        emit item->activated(reason);
        EXPECT_TRUE(h.overlay().isHidden()) << int(reason);
    }
    EXPECT_TRUE(h.popped.empty()) << "no menu of the program's own making";
    emit item->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(h.overlay().isHidden());
    EXPECT_TRUE(h.panels().handlePanel().isVisible());
    EXPECT_TRUE(h.panels().cardPanel().isVisible());
}

// "로그인 시 자동 실행" writes the XDG autostart entry and removes it again; the check
// mark follows the file, also when it is changed from outside.
TEST(SettingsMenu, TheAutostartItemWritesAndRemovesTheEntry)
{
    Placed h;
    const QString entry = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/maple-hunt.desktop");
    QFile::remove(entry);
    const QString title = QStringLiteral("로그인 시 자동 실행");
    auto autostartChecked = [&] {
        h.pick.reset();
        h.menus().showSettingsMenu();
        const ShownMenu &shown = h.popped.back();
        const qsizetype at = shown.titles.indexOf(title);
        EXPECT_GE(at, 0);
        return at >= 0 && shown.checked[std::size_t(at)];
    };

    EXPECT_FALSE(autostartChecked());
    h.pick = title;
    h.menus().showSettingsMenu();
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << entry.toStdString();
    const QByteArray text = file.readAll();
    file.close();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    // In Korean, with English for every other locale.
    EXPECT_TRUE(text.contains("\nName=maple-hunt\n"));
    EXPECT_TRUE(text.contains(QStringLiteral("\nName[ko]=메이플스토리 사냥터\n").toUtf8()));
    EXPECT_TRUE(text.contains(
        QStringLiteral("\nComment[ko]=게임 화면의 레벨을 읽어 추천 사냥터를 게임 위에 보여 줍니다\n").toUtf8()));
    EXPECT_TRUE(
        text.contains("\nExec=" + Autostart::execArgument(QCoreApplication::applicationFilePath()).toUtf8() + "\n"));
    EXPECT_TRUE(autostartChecked());

    h.pick = title;
    h.menus().showSettingsMenu();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(autostartChecked());

    // An entry switched off by the desktop's own settings counts as off; choosing the
    // item then writes ours over it.
    QDir().mkpath(QFileInfo(entry).absolutePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nExec=maple-hunt\nHidden=true\n");
    file.close();
    EXPECT_FALSE(autostartChecked());
    h.pick = title;
    h.menus().showSettingsMenu();
    EXPECT_TRUE(autostartChecked());
    QFile::remove(entry);
}

// When the entry cannot be written the item's title says so, until a later choice works.
TEST(SettingsMenu, TheAutostartItemSaysWhenTheEntryCouldNotBeSet)
{
    Placed h;
    const QString entry = Autostart::path();
    const QString directory = QFileInfo(entry).absolutePath();
    QFile::remove(entry);
    QDir(directory).removeRecursively();
    // A file where the autostart directory belongs.
    QFile blocker(directory);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const QString title = QStringLiteral("로그인 시 자동 실행");
    const QString failed = QStringLiteral("로그인 시 자동 실행 · 설정하지 못함");
    h.pick = title;
    h.menus().showSettingsMenu();
    EXPECT_FALSE(QFileInfo::exists(entry));
    h.pick.reset();
    h.menus().showSettingsMenu();
    EXPECT_TRUE(h.popped.back().titles.contains(failed)) << h.popped.back().titles.join(u'|').toStdString();
    EXPECT_FALSE(h.popped.back().titles.contains(title));

    QFile::remove(directory);
    h.pick = failed;
    h.menus().showSettingsMenu();
    EXPECT_TRUE(QFileInfo::exists(entry));
    h.pick.reset();
    h.menus().showSettingsMenu();
    EXPECT_TRUE(h.popped.back().titles.contains(title));
    QFile::remove(entry);
}

TEST(CaptureUnavailable, ExplainsHowToReachX11InOneNonModalWindow)
{
    auto openBoxes = [] {
        QList<QMessageBox *> boxes;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                boxes << box;
        }
        return boxes;
    };
    ASSERT_TRUE(openBoxes().isEmpty());

    QPointer<QMessageBox> open;
    explainCaptureUnavailable(open, true);
    const QList<QMessageBox *> boxes = openBoxes();
    ASSERT_EQ(boxes.size(), 1);
    QMessageBox *box = boxes.front();
    EXPECT_EQ(box, open.data());
    EXPECT_EQ(box->windowModality(), Qt::NonModal) << "the poll loop and the menus carry on";
    EXPECT_TRUE(box->text().contains(QStringLiteral("X11")));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("XWayland")));
    EXPECT_FALSE(box->informativeText().contains(QStringLiteral("화면 기록"))) << "no permission to ask for here";
    // With a display named, the command that restarts the program on it.
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("QT_QPA_PLATFORM=xcb maple-hunt")));
    // ... which can be selected and copied from the window.
    bool selectable = false;
    for (const QLabel *label : box->findChildren<QLabel *>()) {
        if (label->text() == box->informativeText())
            selectable = label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
    }
    EXPECT_TRUE(selectable);

    // Asking again brings back the same window instead of stacking another.
    explainCaptureUnavailable(open, true);
    EXPECT_EQ(openBoxes(), boxes);

    box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(open) << "a closed explanation is released";
    // Without a display the restart would find none: the step names what is missing.
    explainCaptureUnavailable(open, false);
    ASSERT_EQ(openBoxes().size(), 1);
    EXPECT_FALSE(open->informativeText().contains(QStringLiteral("QT_QPA_PLATFORM=xcb")));
    EXPECT_TRUE(open->informativeText().contains(QStringLiteral("DISPLAY")));
    open->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
