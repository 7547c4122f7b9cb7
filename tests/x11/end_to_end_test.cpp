// The whole program as a player meets it, on a private X server with a window manager:
// a stand-in game window changes level while maple-hunt runs, and what the card shows
// on screen is compared with renders of the states it should and should not be in.

#include "card_renders.h"
#include "data/ground_table.h"
#include "data/reply.h"
#include "default_place.h"
#include "platform/app_settings.h"
#include "platform/x11/hotkey.h"
#include "platform/xcb/xcb_helpers.h"
#include "ui/card_view.h"
#include "ui/state_model.h"
#include "ui/texts.h"
#include "xvfb_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <map>

using platform::X11Hotkey;

using namespace std::chrono_literals;

namespace {

using cardrenders::difference;
using cardrenders::Renders;
using cardrenders::resource;

constexpr QSize screenSize = defaultplace::screen;
// The default place on that screen, and the handle's buttons there.
constexpr QRect defaultCard = defaultplace::card;
constexpr QPoint foldButton = defaultplace::fold;
constexpr QPoint gearButton = defaultplace::gear;
constexpr QPoint gripSpot = defaultplace::grip;

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        MAPLE_SKIP_WITHOUT_XVFB();
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
        ASSERT_TRUE(renders.ok());
        x11 = std::make_unique<XvfbSession>(XvfbSession::Options{.screen = screenSize, .windowManager = true});
        ASSERT_TRUE(x11->ok()) << x11->error();
    }

    void TearDown() override
    {
        qunsetenv("WENDREL_MAPLE_LOCAL_TEST");
        qunsetenv("MAPLE_HUNT_LOCAL_TEST_PORT");
    }

    void startGame(qint64 level)
    {
        game = x11->start(XvfbSession::program(QStringLiteral("maple-standin")),
                          {QStringLiteral("--level"), QString::number(level)});
        ASSERT_TRUE(game) << x11->error();
        ASSERT_TRUE(x11->waitForWindow(QStringLiteral("MapleStory"))) << x11->error();
    }

    void startProgram()
    {
        program = x11->start(XvfbSession::program(QStringLiteral("maple-hunt")));
        ASSERT_TRUE(program) << x11->error();
        ASSERT_TRUE(x11->waitForWindows(QStringLiteral("maple-hunt"), 2)) << x11->error();
    }

    void setLevel(qint64 level) { game->write(QByteArray::number(level) + '\n'); }

    QString configFile() const
    {
        return QDir(x11->environment().value(QStringLiteral("XDG_CONFIG_HOME")))
            .filePath(QStringLiteral("maple-hunt/maple-hunt.conf"));
    }

    QImage grab(const QRect &area)
    {
        const QString file = shots.filePath(QStringLiteral("shot-%1.png").arg(++shotNumber));
        QProcess tool;
        tool.setProcessEnvironment(x11->environment());
        tool.start(XvfbSession::program(QStringLiteral("maple-screenshot")),
                   {file, QString::number(area.x()), QString::number(area.y()), QString::number(area.width()),
                    QString::number(area.height())});
        if (!tool.waitForFinished(15000) || tool.exitCode() != 0)
            return {};
        return QImage(file).convertToFormat(QImage::Format_ARGB32);
    }

    // Which of the named renders the card on screen is closest to, and how close.
    std::pair<QString, double> closest(const std::map<QString, QImage> &candidates)
    {
        const QImage screen = grab(cardArea);
        std::pair<QString, double> best{QString(), 1e9};
        if (screen.isNull())
            return best;
        for (const auto &[name, render] : candidates) {
            const double d = difference(screen, render);
            if (d < best.second)
                best = {name, d};
        }
        return best;
    }

    // Waits until the card shows `expected` among the candidates; returns the seconds it
    // took. Every look before that is recorded in `seenBefore`.
    std::optional<double> waitForCard(const QString &expected, const std::map<QString, QImage> &candidates,
                                      std::chrono::milliseconds timeout = 30s)
    {
        QElapsedTimer clock;
        clock.start();
        std::optional<double> seen;
        seenBefore.clear();
        XvfbSession::waitUntil(
            [&] {
                const auto [name, d] = closest(candidates);
                lastSeen = QStringLiteral("%1 (%2)").arg(name).arg(d, 0, 'f', 1);
                if (name == expected && d < maxDifference) {
                    seen = clock.elapsed() / 1000.0;
                    return true;
                }
                seenBefore << name;
                return false;
            },
            timeout);
        return seen;
    }

    bool xdo(const QStringList &arguments) { return x11->xdotool(arguments); }

    // The program's panels that are on screen now, by size.
    std::vector<QRect> shownPanels()
    {
        std::vector<QRect> rects;
        xcb_connection_t *c = xcb_connect(x11->display().toLocal8Bit().constData(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        for (std::uint32_t window : x11->viewableWindows(QStringLiteral("maple-hunt"))) {
            const auto g = xcb::wait(c, xcb_get_geometry_reply, xcb_get_geometry(c, window));
            const auto at
                = xcb::wait(c, xcb_translate_coordinates_reply, xcb_translate_coordinates(c, window, root, 0, 0));
            if (g && at)
                rects.emplace_back(at->dst_x, at->dst_y, g->width, g->height);
        }
        xcb_disconnect(c);
        return rects;
    }

    std::optional<QRect> shown(QSize size)
    {
        for (const QRect &r : shownPanels())
            if (r.size() == size)
                return r;
        return std::nullopt;
    }

    // The program ends itself from its settings menu; its exit status, or -1.
    int quitFromMenu()
    {
        const std::size_t windowsBefore = x11->viewableWindows(QStringLiteral("maple-hunt")).size();
        if (!xdo({QStringLiteral("mousemove"), QString::number(gearButton.x()), QString::number(gearButton.y()),
                  QStringLiteral("click"), QStringLiteral("1")}))
            return -1;
        // The menu opens with the keyboard; "프로그램 종료" is always the last item, the
        // one Up reaches first.
        if (!XvfbSession::waitUntil(
                [&] { return x11->viewableWindows(QStringLiteral("maple-hunt")).size() > windowsBefore; }, 15s))
            return -1;
        const QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"),
                               QStringLiteral("Up"), QStringLiteral("Return")};
        if (!xdo(keys))
            return -1;
        if (!program->waitForFinished(15000) || program->exitStatus() != QProcess::NormalExit)
            return -1;
        return program->exitCode();
    }

    // A window's frame in root coordinates.
    std::optional<QRect> frameOf(std::uint32_t window)
    {
        xcb_connection_t *c = xcb_connect(x11->display().toLocal8Bit().constData(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const auto g = xcb::wait(c, xcb_get_geometry_reply, xcb_get_geometry(c, window));
        const auto at = xcb::wait(c, xcb_translate_coordinates_reply, xcb_translate_coordinates(c, window, root, 0, 0));
        xcb_disconnect(c);
        if (!g || !at)
            return std::nullopt;
        return QRect(at->dst_x, at->dst_y, g->width, g->height);
    }

    static constexpr double maxDifference = 25.0;

    // Where the card is looked for on screen.
    QRect cardArea = defaultCard;

    Renders renders;
    std::unique_ptr<XvfbSession> x11;
    QProcess *game = nullptr;
    QProcess *program = nullptr;
    QTemporaryDir shots;
    int shotNumber = 0;
    QString lastSeen;
    QStringList seenBefore;
};

} // namespace

TEST_F(EndToEnd, CardFollowsTheGameAndTheDisplayAnswersThePlayer)
{
    const std::map<QString, QImage> candidates = {
        {QStringLiteral("none"), renders.card(0)},
        {QStringLiteral("180"), renders.card(180)},
        {QStringLiteral("275"), renders.card(275)},
        {QStringLiteral("276"), renders.card(276)},
    };
    ASSERT_NE(difference(candidates.at(QStringLiteral("275")), candidates.at(QStringLiteral("276"))), 0.0)
        << "the renders must tell the levels apart";

    startGame(180);
    startProgram();
    const std::optional<double> first = waitForCard(QStringLiteral("180"), candidates);
    ASSERT_TRUE(first) << "last seen: " << lastSeen.toStdString();

    for (const qint64 level : {275, 276}) {
        const QString previous = level == 275 ? QStringLiteral("180") : QStringLiteral("275");
        setLevel(level);
        const std::optional<double> took = waitForCard(QString::number(level), candidates);
        ASSERT_TRUE(took) << "level " << level << ", last seen: " << lastSeen.toStdString();
        // Until the card changed it showed the previous level (a look may have caught the
        // new card half drawn). The time the three readings two seconds apart took is
        // recorded.
        ASSERT_FALSE(seenBefore.isEmpty()) << "level " << level;
        EXPECT_EQ(seenBefore.front(), previous) << "level " << level;
        EXPECT_EQ(seenBefore.count(previous) + seenBefore.count(QString::number(level)), seenBefore.size())
            << "level " << level << ": " << seenBefore.join(u' ').toStdString();
        RecordProperty("level_seconds_" + std::to_string(level), QString::number(*took, 'f', 1).toStdString());
    }

    // Folding slides the card away and brings it back.
    ASSERT_TRUE(xdo({QStringLiteral("mousemove"), QString::number(foldButton.x()), QString::number(foldButton.y()),
                     QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return !shown(QSize(360, 120)); }, 15s)) << "the card folds away";
    EXPECT_TRUE(shown(QSize(28, 106))) << "the handle stays";
    ASSERT_TRUE(xdo({QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(waitForCard(QStringLiteral("276"), candidates, 15s)) << "unfolded: " << lastSeen.toStdString();

    // Ctrl+F8 hides everything and brings it back.
    ASSERT_TRUE(xdo({QStringLiteral("key"), QStringLiteral("ctrl+F8")}));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return shownPanels().empty(); }, 15s));
    ASSERT_TRUE(xdo({QStringLiteral("key"), QStringLiteral("ctrl+F8")}));
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return shown(QSize(28, 106)) && shown(QSize(360, 120)); }, 15s));

    // A drag on the grip moves the whole display, and the place is remembered.
    ASSERT_TRUE(xdo({QStringLiteral("mousemove"), QString::number(gripSpot.x()), QString::number(gripSpot.y()),
                     QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                     QStringLiteral("1300"), QStringLiteral("300"), QStringLiteral("mousemove"), QStringLiteral("1200"),
                     QStringLiteral("250"), QStringLiteral("mouseup"), QStringLiteral("1")}));
    EXPECT_TRUE(XvfbSession::waitUntil(
        [&] {
            const std::optional<QRect> handle = shown(QSize(28, 106));
            const std::optional<QRect> card = shown(QSize(360, 120));
            return handle && card && handle->topLeft() == QPoint(1200 - 14, 250 - 52) && card->x() == handle->x() - 368;
        },
        5s));
    // The program writes its settings file on its own schedule; wait for the value.
    EXPECT_TRUE(XvfbSession::waitUntil(
        [&] {
            return QSettings(configFile(), QSettings::IniFormat).value(QStringLiteral("handlePosition")).toString()
                == QStringLiteral("{1186, 198}");
        },
        10s));

    // Back to the default place, where the settings button is expected, then quit from its menu.
    ASSERT_TRUE(
        xdo({QStringLiteral("mousemove"), QStringLiteral("1200"), QStringLiteral("250"), QStringLiteral("mousedown"),
             QStringLiteral("1"), QStringLiteral("mousemove"), QString::number(gripSpot.x()),
             QString::number(gripSpot.y()), QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(XvfbSession::waitUntil(
        [&] {
            const std::optional<QRect> handle = shown(QSize(28, 106));
            return handle && handle->topLeft() == defaultplace::handle.topLeft();
        },
        5s));
    EXPECT_EQ(quitFromMenu(), 0);
}

TEST_F(EndToEnd, PersonalRecommendationAndItsFallback)
{
    Reply reply;
    reply.name = QStringLiteral("Hero12");
    reply.job = QStringLiteral("아크메이지(불,독)");
    reply.level = 275;
    reply.force = 1320;
    reply.power = 98765432;
    reply.minimum = 1200;
    reply.terrain = ReplyGround{QStringLiteral("오디움"), QStringLiteral("성문으로 가는 길 2"), 1200};
    reply.efficiency = ReplyGround{QStringLiteral("도원경"), QStringLiteral("어두운 숲 3"), 1320};
    const std::map<QString, QImage> candidates = {
        {QStringLiteral("table"), renders.card(275)},
        {QStringLiteral("personal"), renders.card(275, reply)},
        {QStringLiteral("failed"), renders.card(275, std::nullopt, FetchNote{FetchNote::Kind::Failed})},
        {QStringLiteral("asking"), renders.card(275, std::nullopt, FetchNote{FetchNote::Kind::Fetching})},
    };

    // The stand-in service on a free loopback port, moved into the local test endpoint,
    // and a connected nickname.
    QProcess *service = x11->start(XvfbSession::program(QStringLiteral("maple-standin-service")),
                                   {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--quiet")});
    ASSERT_TRUE(service) << x11->error();
    QByteArray announced;
    while (!announced.contains('\n')) {
        ASSERT_TRUE(service->waitForReadyRead(10000)) << "the stand-in service listens";
        announced += service->readAllStandardOutput();
    }
    const QUrl url(QString::fromUtf8(announced.left(announced.indexOf('\n')).mid(int(sizeof("listening ")) - 1)));
    ASSERT_TRUE(url.isValid() && url.port() > 0) << announced.constData();
    qputenv("WENDREL_MAPLE_LOCAL_TEST", "1");
    qputenv("MAPLE_HUNT_LOCAL_TEST_PORT", QByteArray::number(url.port()));
    {
        QSettings settings(configFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("huntNickname"), QStringLiteral("Hero12"));
    }

    startGame(275);
    startProgram();
    EXPECT_TRUE(waitForCard(QStringLiteral("personal"), candidates)) << "last seen: " << lastSeen.toStdString();

    // When the service fails, the card falls back to the table with the failure note.
    x11->stop(service);
    // Changing the level invalidates the reply; the next fetch meets no service.
    setLevel(276);
    const std::map<QString, QImage> failing = {
        {QStringLiteral("table"), renders.card(276)},
        {QStringLiteral("failed"), renders.card(276, std::nullopt, FetchNote{FetchNote::Kind::Failed})},
        {QStringLiteral("personal"), renders.card(275, reply)},
    };
    EXPECT_TRUE(waitForCard(QStringLiteral("failed"), failing)) << "last seen: " << lastSeen.toStdString();
    EXPECT_EQ(quitFromMenu(), 0);
}

// The card as a player meets it when reading fails: the game window unmapped, minimised,
// covered by another window, or joined by a second game window. Each shows its cue within
// 10 seconds while the last ground stays; the game back in view brings the plain card back.
// The display stays while the game is away only with "hideWithGame" off.
TEST_F(EndToEnd, TheCardSaysWhyTheLevelIsNotReadAndNeverReadsItself)
{
    {
        QSettings settings(configFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("hideWithGame"), false);
    }
    const std::map<QString, QImage> candidates = {
        {QStringLiteral("275"), renders.card(275)},
        {QStringLiteral("268"), renders.card(268)},
        {QStringLiteral("no window"), renders.card(275, std::nullopt, FetchNote{}, ScanReason::WaitingForWindow)},
        {QStringLiteral("hidden"), renders.card(275, std::nullopt, FetchNote{}, ScanReason::Hidden)},
        {QStringLiteral("minimised"), renders.card(275, std::nullopt, FetchNote{}, ScanReason::Minimised)},
        {QStringLiteral("several"), renders.card(275, std::nullopt, FetchNote{}, ScanReason::SeveralWindows)},
    };
    for (const auto &[name, render] : candidates) {
        if (name != QStringLiteral("275")) {
            ASSERT_GT(difference(candidates.at(QStringLiteral("275")), render), 0.0) << name.toStdString();
        }
    }

    startGame(275);
    const std::vector<std::uint32_t> games = x11->viewableWindows(QStringLiteral("MapleStory"));
    ASSERT_EQ(games.size(), 1u);
    const QString gameWindow = QString::number(games.front());
    startProgram();
    ASSERT_TRUE(waitForCard(QStringLiteral("275"), candidates)) << "last seen: " << lastSeen.toStdString();

    // Each cue after three failed passes, two seconds apart, and a look at the screen
    // (the seconds it took are recorded), the ground kept; then the plain card again.
    auto expectCue = [&](const QString &cue, const char *what) {
        const std::optional<double> took = waitForCard(cue, candidates, 30s);
        ASSERT_TRUE(took) << what << ", last seen: " << lastSeen.toStdString();
        RecordProperty(std::string("cue_seconds_") + what, QString::number(*took, 'f', 1).toStdString());
        EXPECT_EQ(seenBefore.count(QStringLiteral("275")) + seenBefore.count(cue), seenBefore.size())
            << what << ": " << seenBefore.join(u' ').toStdString();
    };
    auto expectBack = [&](const char *what) {
        EXPECT_TRUE(waitForCard(QStringLiteral("275"), candidates, 15s))
            << what << ", last seen: " << lastSeen.toStdString();
    };

    ASSERT_TRUE(xdo({QStringLiteral("windowunmap"), gameWindow}));
    expectCue(QStringLiteral("no window"), "unmapped");
    ASSERT_TRUE(xdo({QStringLiteral("windowmap"), gameWindow}));
    expectBack("mapped again");

    ASSERT_TRUE(xdo({QStringLiteral("windowminimize"), gameWindow}));
    expectCue(QStringLiteral("minimised"), "minimised");
    ASSERT_TRUE(xdo({QStringLiteral("windowmap"), gameWindow}));
    expectBack("restored");

    // Another application's window over the level display.
    const std::optional<QRect> frame = frameOf(games.front());
    ASSERT_TRUE(frame);
    const QRect corner(frame->left(), frame->bottom() + 1 - 216, 288, 216);
    QProcess *notes = x11->start(XvfbSession::program(QStringLiteral("maple-standin")),
                                 {QStringLiteral("--title"), QStringLiteral("Notes"), QStringLiteral("--class"),
                                  QStringLiteral("Notes"), QStringLiteral("--size"), QStringLiteral("300x200")});
    ASSERT_TRUE(notes) << x11->error();
    const std::optional<std::uint32_t> notesWindow = x11->waitForWindow(QStringLiteral("Notes"));
    ASSERT_TRUE(notesWindow) << x11->error();
    ASSERT_TRUE(xdo({QStringLiteral("windowmove"), QString::number(*notesWindow), QString::number(corner.x() + 100),
                     QString::number(corner.y() + 60)}));
    ASSERT_TRUE(xdo({QStringLiteral("windowraise"), QString::number(*notesWindow)}));
    expectCue(QStringLiteral("hidden"), "covered");
    x11->stop(notes);
    expectBack("uncovered");

    // A second game window.
    QProcess *second = x11->start(XvfbSession::program(QStringLiteral("maple-standin")),
                                  {QStringLiteral("--level"), QStringLiteral("201")});
    ASSERT_TRUE(second) << x11->error();
    ASSERT_TRUE(x11->waitForWindows(QStringLiteral("MapleStory"), 2)) << x11->error();
    expectCue(QStringLiteral("several"), "second game window");
    x11->stop(second);
    expectBack("one game window again");

    // The card dragged over the level display lands clear of it, so the level goes on
    // being read from the game: it never shows a level the game does not show.
    const QPoint target(corner.x() + 20 + 368 + 14, corner.y() + 40 + 7 + 52);
    ASSERT_TRUE(xdo({QStringLiteral("mousemove"), QString::number(gripSpot.x()), QString::number(gripSpot.y()),
                     QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                     QString::number(target.x() + 200), QString::number(target.y()), QStringLiteral("mousemove"),
                     QString::number(target.x()), QString::number(target.y()), QStringLiteral("mouseup"),
                     QStringLiteral("1")}));
    // Waits for the card where the drag left it, not on its way there: the card read
    // from then on must be the one at its last place.
    std::optional<QRect> card;
    ASSERT_TRUE(XvfbSession::waitUntil(
        [&] {
            card = shown(QSize(360, 120));
            return card && card->x() == corner.x() + 20;
        },
        5s))
        << "the card follows the drag towards the level display";
    for (const QRect &panel : shownPanels())
        EXPECT_FALSE(panel.intersects(corner)) << "a panel over the level display";
    cardArea = *card;
    EXPECT_TRUE(waitForCard(QStringLiteral("275"), candidates, 10s)) << "last seen: " << lastSeen.toStdString();

    setLevel(268);
    const std::optional<double> took = waitForCard(QStringLiteral("268"), candidates);
    ASSERT_TRUE(took) << "last seen: " << lastSeen.toStdString();
    EXPECT_EQ(seenBefore.count(QStringLiteral("275")) + seenBefore.count(QStringLiteral("268")), seenBefore.size())
        << seenBefore.join(u' ').toStdString();
    for (const QRect &panel : shownPanels())
        EXPECT_FALSE(panel.intersects(corner)) << "a panel over the level display";
}

// By default the display goes away while the game, once seen, is minimised or closed,
// and comes back with it; before any game window it shows that it waits, and --toggle
// shows it on demand while the game is away.
TEST_F(EndToEnd, TheDisplayGoesAwayWithTheGameAndComesBack)
{
    const std::map<QString, QImage> candidates = {
        {QStringLiteral("waiting"), renders.status(ScanReason::WaitingForWindow, QStringLiteral("Ctrl + F8"))},
        {QStringLiteral("275"), renders.card(275)},
        {QStringLiteral("no window"), renders.card(275, std::nullopt, FetchNote{}, ScanReason::WaitingForWindow)},
    };
    auto panels = [&] { return x11->viewableWindows(QStringLiteral("maple-hunt")).size(); };
    // None on screen, or at least the handle and the card (the click panel may join them).
    auto expectPanels = [&](bool shown, const char *what) {
        EXPECT_TRUE(XvfbSession::waitUntil([&] { return shown ? panels() >= 2 : panels() == 0; }, 15s))
            << what << ": " << panels() << " panels on screen";
    };

    startProgram();
    EXPECT_TRUE(waitForCard(QStringLiteral("waiting"), candidates)) << "last seen: " << lastSeen.toStdString();
    startGame(275);
    ASSERT_TRUE(waitForCard(QStringLiteral("275"), candidates)) << "last seen: " << lastSeen.toStdString();
    const QString gameWindow = QString::number(x11->viewableWindows(QStringLiteral("MapleStory")).front());

    ASSERT_TRUE(xdo({QStringLiteral("windowminimize"), gameWindow}));
    expectPanels(false, "game minimised");
    ASSERT_TRUE(xdo({QStringLiteral("windowmap"), gameWindow}));
    expectPanels(true, "game restored");
    EXPECT_TRUE(waitForCard(QStringLiteral("275"), candidates)) << "last seen: " << lastSeen.toStdString();

    // The game closed: away; --toggle brings the display back on demand, with its cue.
    x11->stop(game);
    expectPanels(false, "game closed");
    QProcess toggle;
    toggle.setProcessEnvironment(x11->environment());
    toggle.start(XvfbSession::program(QStringLiteral("maple-hunt")), {QStringLiteral("--toggle")});
    ASSERT_TRUE(toggle.waitForFinished(20000));
    EXPECT_EQ(toggle.exitCode(), 0) << toggle.readAllStandardError().constData();
    EXPECT_TRUE(waitForCard(QStringLiteral("no window"), candidates)) << "last seen: " << lastSeen.toStdString();
    EXPECT_GE(panels(), 2u) << "shown while the game stays away";
    EXPECT_EQ(quitFromMenu(), 0);
}

// Ctrl+F8 held by another client: the card does not name a key that does not work but
// the command to bind instead; with the key free, it names the key.
TEST_F(EndToEnd, TheCardNamesOnlyAHotkeyThatWorks)
{
    const ScanReason waiting = ScanReason::WaitingForWindow;
    const std::map<QString, QImage> candidates{
        {QStringLiteral("key"), renders.status(waiting, QStringLiteral("Ctrl + F8"))},
        {QStringLiteral("command"), renders.status(waiting, QString())},
    };
    {
        X11Hotkey holder(
            QKeyCombination(Qt::ControlModifier, Qt::Key_F8), [] {}, x11->display().toLocal8Bit());
        ASSERT_TRUE(holder.registered());
        startProgram();
        EXPECT_TRUE(waitForCard(QStringLiteral("command"), candidates)) << "last seen: " << lastSeen.toStdString();
        x11->stop(program);
    }
    startProgram();
    EXPECT_TRUE(waitForCard(QStringLiteral("key"), candidates)) << "last seen: " << lastSeen.toStdString();
}

// Without its X11 backend (MAPLE_HUNT_DESKTOP=null, on the same X server) the program
// reads no window: the card says that the game window cannot be read and never shows its
// level, and a click on that note opens the explanation of how to reach X11.
TEST_F(EndToEnd, WithoutTheX11BackendTheCardSaysTheGameCannotBeRead)
{
    const std::map<QString, QImage> candidates{
        {QStringLiteral("cannot read"), renders.status(ScanReason::CaptureUnavailable, QString())},
        {QStringLiteral("waiting"), renders.status(ScanReason::WaitingForWindow, QString())},
        {QStringLiteral("275"), renders.card(275)},
    };
    startGame(275);
    qputenv("MAPLE_HUNT_DESKTOP", "null");
    program = x11->start(XvfbSession::program(QStringLiteral("maple-hunt")));
    qunsetenv("MAPLE_HUNT_DESKTOP");
    ASSERT_TRUE(program) << x11->error();
    // A reading of the game would put its level on the card within three passes; what
    // the card says instead comes only from passes that could read no window.
    ASSERT_TRUE(waitForCard(QStringLiteral("cannot read"), candidates)) << "last seen: " << lastSeen.toStdString();

    const std::size_t windowsBefore = x11->viewableWindows(Texts::programName()).size();
    const QPoint note = defaultCard.topLeft() + QPoint(100, 38);
    ASSERT_TRUE(xdo({QStringLiteral("mousemove"), QString::number(note.x()), QString::number(note.y()),
                     QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(
        XvfbSession::waitUntil([&] { return x11->viewableWindows(Texts::programName()).size() > windowsBefore; }, 15s))
        << "the explanation's window";
    EXPECT_TRUE(waitForCard(QStringLiteral("cannot read"), candidates, 10s)) << "last seen: " << lastSeen.toStdString();
}
