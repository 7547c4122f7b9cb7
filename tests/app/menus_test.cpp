// The settings, kind and tray menus, the kind actions and the permission action.

#include "autostart.h"
#include "capture_permission.h"
#include "click_area.h"
#include "floating.h"
#include "handle_view.h"
#include "profile_harness.h"
#include "screen_space.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTest>

using namespace harness;

namespace {

const QString terrainKey = QStringLiteral("terrain");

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
    QTest::mouseClick(h.overlay().clickArea(), Qt::LeftButton, {}, QPoint(5, 5));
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
        QStringList items;
    };
    const Case cases[] = {
        {"no endpoint", true, false, QString(), titles({"로그인 시 자동 실행", "프로그램 종료"})},
        {"no endpoint, nickname set", true, false, QStringLiteral("Hero12"), titles({"로그인 시 자동 실행", "프로그램 종료"})},
        {"endpoint, no nickname", true, true, QString(), titles({"닉네임 연결", "로그인 시 자동 실행", "프로그램 종료"})},
        {"endpoint and nickname", true, true, QStringLiteral("Hero12"),
         titles({"닉네임 변경", "새로고침", "로그인 시 자동 실행", "프로그램 종료"})},
        // Without a tray the tray's actions come here too; hiding only with a working
        // hotkey to bring the display back, and there is none here.
        {"no tray, no endpoint", false, false, QString(), titles({"화면 기록 설정", "로그인 시 자동 실행", "프로그램 종료"})},
        {"no tray, endpoint and nickname", false, true, QStringLiteral("Hero12"),
         titles({"닉네임 변경", "새로고침", "화면 기록 설정", "로그인 시 자동 실행", "프로그램 종료"})},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Placed h(k.nickname);
        h.served = k.served;
        h.trayAvailable = k.tray;
        h.menus().installTrayItem();
        ASSERT_EQ(h.menus().hasTrayItem(), k.tray);
        h.overlay().handleView()->settingsButton()->click();

        ASSERT_EQ(h.popped.size(), 1u);
        const ShownMenu &shown = h.popped.front();
        EXPECT_EQ(shown.titles, k.items);
        EXPECT_EQ(shown.separators, 0);
        EXPECT_EQ(shown.withShortcut, 0);
        EXPECT_EQ(shown.withIcon, 0);
        EXPECT_EQ(std::count(shown.checked.begin(), shown.checked.end(), true), 0) << "no autostart entry yet";
        EXPECT_EQ(std::count(shown.checkable.begin(), shown.checkable.end(), true), 1);
        EXPECT_TRUE(shown.checkable[shown.checkable.size() - 2]) << "the autostart item";
        // Top-left corner 73 points above the handle's bottom edge, at its left edge.
        EXPECT_EQ(shown.at, ScreenSpace::toWindowSystem(Point{1000, 300 + 73}, 0));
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

TEST(KindMenu, ChecksTheKindInUseAndSwitchesIt)
{
    Placed h;
    h.model().setLevel(120);
    h.model().setEasy(false);

    h.pick = QStringLiteral("편한 지형");
    clickThePanel(h);
    ASSERT_EQ(h.popped.size(), 1u);
    EXPECT_EQ(h.popped[0].titles, titles({"경험치 효율", "편한 지형"}));
    EXPECT_EQ(h.popped[0].checked, (std::vector<bool>{true, false}));
    EXPECT_EQ(h.popped[0].separators + h.popped[0].withShortcut + h.popped[0].withIcon, 0);
    // Top-left corner at the click panel's bottom-left corner, over the kind badge.
    EXPECT_EQ(h.popped[0].at, ScreenSpace::toWindowSystem(Point{1000 - 83, 300 + 58}, 0));

    EXPECT_TRUE(h.model().easy());
    EXPECT_TRUE(AppSettings::boolean(terrainKey));
    EXPECT_EQ(h.model().spot()->name, h.model().table().get(120, true)->name);

    h.pick = QStringLiteral("경험치 효율");
    clickThePanel(h);
    EXPECT_EQ(h.popped[1].checked, (std::vector<bool>{false, true}));
    EXPECT_FALSE(h.model().easy());
    EXPECT_FALSE(AppSettings::boolean(terrainKey));
    EXPECT_EQ(h.model().spot()->name, h.model().table().get(120, false)->name);
}

TEST(KindMenu, ChoosingTheCheckedKindStillStoresAndNotifies)
{
    for (const bool easy : {true, false}) {
        SCOPED_TRACE(easy ? "terrain" : "efficiency");
        Placed h;
        h.model().setLevel(120);
        h.model().setEasy(easy);
        // The store says otherwise; only a fresh write puts it right.
        AppSettings::setBoolean(terrainKey, !easy);
        QSignalSpy changed(&h.model(), &StateModel::changed);

        h.pick = easy ? QStringLiteral("편한 지형") : QStringLiteral("경험치 효율");
        h.menus().showKindMenu();
        ASSERT_EQ(h.popped.size(), 1u);
        EXPECT_EQ(h.popped[0].checked[easy ? 1 : 0], true);

        EXPECT_EQ(h.model().easy(), easy);
        EXPECT_EQ(AppSettings::boolean(terrainKey), easy);
        EXPECT_EQ(changed.count(), 1);
    }
}

TEST(KindMenu, WithoutCapturePermissionAClickRunsThePermissionAction)
{
    for (const bool permitted : {false, true}) {
        SCOPED_TRACE(permitted ? "capture possible" : "capture impossible");
        Placed h;
        h.model().setPermission(true);
        h.permitted = permitted;
        const bool easy = h.model().easy();
        clickThePanel(h);
        EXPECT_TRUE(h.popped.empty()) << "no menu opens";
        EXPECT_EQ(h.explained, permitted ? 0 : 1);
        EXPECT_EQ(h.model().easy(), easy);
        EXPECT_TRUE(h.model().permission()) << "the poll loop, not the action, updates the flag";
    }
}

TEST(TrayMenu, HoldsItsThreeItemsAndReachesTheirActions)
{
    Placed h;
    h.menus().installTrayItem();
    QMenu *menu = h.menus().trayMenu();
    ASSERT_TRUE(menu);
    const ShownMenu shown = describe(*menu, QPoint());
    // No hotkey works here (none is grabbed offscreen): the key column names the command
    // a desktop shortcut can run instead.
    EXPECT_EQ(shown.titles, titles({"숨기기 / 복귀\tmaple-hunt --toggle", "화면 기록 설정", "프로그램 종료"}));
    EXPECT_EQ(shown.separators + shown.withShortcut + shown.withIcon, 0);
    EXPECT_FALSE(h.menus().hasTrayItem()) << "without a tray no item is made; the handle's menu stays the way in";

    // Once there is a tray, installing again makes the item with the one menu.
    h.trayAvailable = true;
    h.menus().installTrayItem();
    EXPECT_TRUE(h.menus().hasTrayItem());
    EXPECT_EQ(h.menus().trayMenu(), menu);

    QAction *permission = menu->actions().at(1);
    h.permitted = true;
    permission->trigger();
    EXPECT_EQ(h.explained, 0) << "with capture possible the item does nothing visible";
    h.permitted = false;
    permission->trigger();
    EXPECT_EQ(h.explained, 1);

    ASSERT_FALSE(h.overlay().isHidden());
    menu->actions().at(0)->trigger();
    EXPECT_TRUE(h.overlay().isHidden());
    EXPECT_FALSE(h.overlay().handlePanel().isVisible());
    menu->actions().at(0)->trigger();
    EXPECT_FALSE(h.overlay().isHidden());
    EXPECT_TRUE(h.overlay().handlePanel().isVisible());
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
    EXPECT_TRUE(text.contains("\nExec=" + Autostart::execArgument(QCoreApplication::applicationFilePath()).toUtf8() + "\n"));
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

TEST(Autostart, ExecArgumentsAreQuotedAsDesktopEntriesWant)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/usr/bin/maple-hunt"), QStringLiteral("/usr/bin/maple-hunt")},
        {QStringLiteral("/opt/my games/maple-hunt"), QStringLiteral("\"/opt/my games/maple-hunt\"")},
        {QStringLiteral("/home/a$b/x"), QStringLiteral("\"/home/a\\\\$b/x\"")},
        {QStringLiteral("/tmp/100%/x"), QStringLiteral("\"/tmp/100%%/x\"")},
        {QStringLiteral("/tmp/back\\slash"), QStringLiteral("\"/tmp/back\\\\\\\\slash\"")},
    };
    for (const auto &[program, exec] : cases)
        EXPECT_EQ(Autostart::execArgument(program), exec) << program.toStdString();
}

TEST(CapturePermission, ExplainsTheX11SessionInOneNonModalWindow)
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

    explainCapturePermission();
    const QList<QMessageBox *> boxes = openBoxes();
    ASSERT_EQ(boxes.size(), 1);
    QMessageBox *box = boxes.front();
    EXPECT_EQ(box->windowModality(), Qt::NonModal) << "the poll loop and the menus carry on";
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("X11")));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("XWayland")));

    // Asking again brings back the same window instead of stacking another.
    explainCapturePermission();
    EXPECT_EQ(openBoxes(), boxes);

    const QPointer<QMessageBox> closing = box;
    box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(closing) << "a closed explanation is released";
    explainCapturePermission();
    ASSERT_EQ(openBoxes().size(), 1);
    openBoxes().front()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
