// Connecting, changing and disconnecting the nickname, and the dialog that asks for it.

#include "model_names.h"
#include "profile_harness.h"
#include "ui/nickname_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

using namespace harness;

namespace {

namespace Setting = platform::Setting;
const QString nicknameKey = QStringLiteral("huntNickname");
const QString before = QStringLiteral("Before1");

// A harness with Before1 connected and stored, a recommendation on the card, at level 275.
struct WithNickname : Harness {
    WithNickname()
        : Harness(before)
    {
        model().setLevel(275);
        server.enqueue(replyScript(before, 275, 600));
        profile().refreshWhenDue();
        EXPECT_TRUE(waitForFetch());
        EXPECT_TRUE(model().personal());
    }
};

} // namespace

TEST(NicknameConnect, EntriesAreTrimmedComposedAndChecked)
{
    struct Case {
        const char *what;
        QString typed;
        std::optional<QString> stored; // nothing: the entry is dropped
    };
    const Case cases[] = {
        {"spaces around", QStringLiteral("  Hero12  "), QStringLiteral("Hero12")},
        {"ideographic space, tab and line breaks", QStringLiteral("\u3000\tHero12\r\n\u2028"),
         QStringLiteral("Hero12")},
        {"no-break space", QStringLiteral("\u00a0메이플\u00a0"), QStringLiteral("메이플")},
        {"two syllables", QStringLiteral("가나"), QStringLiteral("가나")},
        {"the first and the last syllable", QStringLiteral("가힣"), QStringLiteral("가힣")},
        {"just outside the syllables", QStringLiteral("\uabff\ud7a4"), std::nullopt},
        {"twelve letters", QStringLiteral("abcdefghijkl"), QStringLiteral("abcdefghijkl")},
        {"twelve syllables", QStringLiteral("메이플스토리사냥터가나다"), QStringLiteral("메이플스토리사냥터가나다")},
        {"mixed scripts", QStringLiteral("메이플Hero12가"), QStringLiteral("메이플Hero12가")},
        {"case kept", QStringLiteral("hERO"), QStringLiteral("hERO")},
        {"decomposed jamo", QStringLiteral("\u1112\u1161\u11ab\u1100\u1173\u11af"), QStringLiteral("한글")},
        {"decomposed with letters", QStringLiteral("\u1106\u1166Hero"), QStringLiteral("메Hero")},
        {"one character", QStringLiteral("가"), std::nullopt},
        {"thirteen characters", QStringLiteral("abcdefghijklm"), std::nullopt},
        {"empty", QString(), std::nullopt},
        {"only spaces", QStringLiteral("   "), std::nullopt},
        {"inner space", QStringLiteral("Hero 12"), std::nullopt},
        {"inner ideographic space", QStringLiteral("메이\u3000플"), std::nullopt},
        {"underscore", QStringLiteral("Hero_12"), std::nullopt},
        {"hyphen", QStringLiteral("Hero-12"), std::nullopt},
        {"emoji", QStringLiteral("Hero\U0001F600"), std::nullopt},
        {"full-width letters", QStringLiteral("ＨＥＲＯ"), std::nullopt},
        {"accented letter", QStringLiteral("Héro"), std::nullopt},
        {"jamo that do not compose", QStringLiteral("\u1112\u1112"), std::nullopt},
        {"compatibility jamo", QStringLiteral("ㅎㅎ"), std::nullopt},
        {"line break inside", QStringLiteral("Hero\n12"), std::nullopt},
        {"zero-width space at the end", QStringLiteral("Hero12\u200b"), std::nullopt},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        WithNickname h;
        const qint64 version = h.profile().scheduler().generation();
        if (k.stored)
            h.server.enqueue(replyScript(*k.stored, 275, 600));
        h.answers.push_back({NicknameAnswer::Connect, k.typed});

        h.menus().connectNickname();

        ASSERT_EQ(h.asked, QStringList{before});
        if (k.stored) {
            EXPECT_EQ(h.profile().nickname(), *k.stored);
            EXPECT_EQ(h.settings.stored<Setting::Nickname>(), *k.stored);
            EXPECT_EQ(h.profile().scheduler().generation(), version + 1);
            EXPECT_EQ(h.noteText(), QStringLiteral("조회 중")) << "the new nickname is fetched at once";
            ASSERT_TRUE(h.waitForFetch());
            EXPECT_EQ(h.requestBody(1).value("name").toString(), *k.stored);
        } else {
            EXPECT_EQ(h.profile().nickname(), before);
            EXPECT_EQ(h.settings.stored<Setting::Nickname>(), before);
            EXPECT_EQ(h.profile().scheduler().generation(), version) << "nothing was invalidated";
            EXPECT_TRUE(h.model().personal());
            EXPECT_EQ(h.noteText(), QString());
            EXPECT_EQ(h.made, 1);
        }
    }
}

TEST(NicknameConnect, CancelOrClosingChangesNothing)
{
    {
        WithNickname h;
        h.answers.push_back({NicknameAnswer::Cancel, QStringLiteral("Edited99")});
        h.menus().connectNickname();
        EXPECT_EQ(h.profile().nickname(), before);
        EXPECT_EQ(h.settings.stored<Setting::Nickname>(), before);
        EXPECT_TRUE(h.model().personal());
        EXPECT_EQ(h.made, 1);
    }
}

TEST(NicknameConnect, DisconnectStoresEmptyAndFallsBackToTheTable)
{
    WithNickname h;
    h.answers.push_back({NicknameAnswer::Disconnect, QStringLiteral("Whatever")});
    h.menus().connectNickname();

    EXPECT_EQ(h.profile().nickname(), QString());
    ASSERT_TRUE(h.settings.has<Setting::Nickname>()) << "the key is written empty, not removed";
    EXPECT_EQ(h.settings.stored<Setting::Nickname>(), QString());
    EXPECT_FALSE(h.model().personal());
    EXPECT_EQ(h.noteText(), QString());
    EXPECT_EQ(groundName(h.model()), rowName(h.model(), 275));
    EXPECT_EQ(h.made, 1) << "no fetch without a nickname";

    // Later refreshes fetch nothing either, and the next dialog starts empty.
    h.clock += 3600s;
    h.profile().refreshWhenDue();
    h.profile().reload();
    EXPECT_EQ(h.made, 1);
    h.menus().connectNickname();
    EXPECT_EQ(h.asked.last(), QString());
}

TEST(NicknameConnect, ConfirmingTheSameNicknameFetchesAtOnce)
{
    WithNickname h;
    // Right after a fetch, a reload has to wait 30 seconds...
    h.profile().reload();
    EXPECT_EQ(h.made, 1);

    // ... but confirming the connected nickname again starts over at once.
    h.server.enqueue(replyScript(before, 275, 600, 300));
    h.connectAs(before);
    EXPECT_EQ(h.made, 2);
    EXPECT_FALSE(h.model().personal()) << "the shown recommendation is cleared";
    EXPECT_EQ(h.noteText(), QStringLiteral("조회 중"));
    const QPointer<RecommendationService> running = h.runningFetch();

    // Confirming once more while that fetch runs cancels it and starts another.
    h.server.enqueue(replyScript(before, 275, 600));
    h.connectAs(before);
    EXPECT_EQ(h.made, 3);
    EXPECT_NE(h.runningFetch(), running);
    ASSERT_TRUE(h.waitForFetches(2));
    EXPECT_TRUE(h.model().personal());
    EXPECT_EQ(h.noteText(), QString());
}

TEST(NicknameConnect, AStoredNicknameIsReadBackAtTheNextStart)
{
    TestSettings store;
    {
        Harness h(QString(), nullptr, std::nullopt, nullptr, &store.settings);
        h.connectAs(QStringLiteral("  메이플Hero  "));
    }
    // Parts made later (as by the next start) read it back.
    StateModel model(shippedTable());
    ProfileRefresh later(model, store.settings, ProfileServices());
    EXPECT_EQ(later.nickname(), QStringLiteral("메이플Hero"));

    // The settings file itself comes to hold it once the event loop has run, as a new
    // process would find it.
    EXPECT_TRUE(QTest::qWaitFor([&store] {
        const QSettings onDisk(store.fileName(), QSettings::IniFormat);
        return onDisk.value(QStringLiteral("huntNickname")).toString() == QStringLiteral("메이플Hero");
    }));
}

// A stored nickname that a hand edit left outside the nickname rule connects nothing:
// the menu offers to connect one, one line on standard error says why, and the file
// keeps what it holds. A valid one with spaces around it is taken trimmed.
TEST(NicknameConnect, AStoredNicknameOutsideTheRuleCountsAsNotConnected)
{
    struct {
        const char *what;
        QString stored;
        QString connected;
    } const cases[] = {
        {"a control character", QStringLiteral("Hero\x01"), QString()},
        {"a right-to-left override", QStringLiteral("Hero\u202E21"), QString()},
        {"30,000 letters", QString(30000, u'a'), QString()},
        {"one letter", QStringLiteral("x"), QString()},
        {"spaces around a valid one", QStringLiteral("  Hero12 "), QStringLiteral("Hero12")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        Harness h(c.stored);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(h.profile().nickname(), c.connected);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), c.connected.isEmpty() ? 1 : 0) << said;
        if (c.connected.isEmpty()) {
            EXPECT_NE(said.find("huntNickname"), std::string::npos) << said;
            EXPECT_LT(said.size(), 400u) << "the stored text is quoted short";
        }
        h.menus().showSettingsMenu();
        ASSERT_FALSE(h.popped.empty());
        EXPECT_EQ(h.popped.back().titles.contains(QStringLiteral("닉네임 연결")), c.connected.isEmpty());
        h.settings.sync();
        const QSettings onDisk(h.settings.fileName(), QSettings::IniFormat);
        EXPECT_EQ(onDisk.value(nicknameKey).toString(), c.stored) << "the file keeps what it holds";
    }
}

TEST(NicknameDialog, ShowsTheQuestionTheFieldAndTheButtons)
{
    for (const QString &current : {QString(), QStringLiteral("Hero12")}) {
        SCOPED_TRACE(current.toStdString());
        NicknameDialog dialog(current);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

        EXPECT_EQ(dialog.findChild<QLabel *>("message")->text(), QStringLiteral("캐릭터 닉네임"));
        EXPECT_EQ(
            dialog.findChild<QLabel *>("informative")->text(),
            QStringLiteral("연결하면 Wendrel 서버에서 닉네임으로 공개 정보를 조회해요.\nData based on NEXON Open API"));
        auto *field = dialog.findChild<QLineEdit *>("nickname");
        ASSERT_TRUE(field);
        EXPECT_EQ(field->size(), QSize(244, 26));
        EXPECT_EQ(field->text(), current);
        EXPECT_EQ(field->placeholderText(), QStringLiteral("닉네임"));
        EXPECT_EQ(dialog.focusWidget(), field);

        auto *connect = dialog.findChild<QPushButton *>("connect");
        auto *cancel = dialog.findChild<QPushButton *>("cancel");
        auto *disconnect = dialog.findChild<QPushButton *>("disconnect");
        ASSERT_TRUE(connect && cancel);
        EXPECT_EQ(connect->text(), QStringLiteral("연결"));
        EXPECT_EQ(cancel->text(), QStringLiteral("취소"));
        EXPECT_TRUE(connect->isDefault());
        EXPECT_FALSE(cancel->isDefault());
        EXPECT_EQ(dialog.findChildren<QPushButton *>().size(), current.isEmpty() ? 2 : 3);
        if (current.isEmpty()) {
            EXPECT_FALSE(disconnect);
        } else {
            ASSERT_TRUE(disconnect);
            EXPECT_EQ(disconnect->text(), QStringLiteral("연결 해제"));
            EXPECT_FALSE(disconnect->isDefault());
        }
    }
}

TEST(NicknameDialog, EachWayOutGivesItsAnswer)
{
    struct Case {
        const char *what;
        std::function<void(NicknameDialog &)> act;
        NicknameAnswer answer;
    };
    const Case cases[] = {
        {"연결", [](NicknameDialog &d) { QTest::mouseClick(d.connectButton(), Qt::LeftButton); },
         NicknameAnswer::Connect},
        {"Return in the field", [](NicknameDialog &d) { QTest::keyClick(d.field(), Qt::Key_Return); },
         NicknameAnswer::Connect},
        {"취소", [](NicknameDialog &d) { QTest::mouseClick(d.cancelButton(), Qt::LeftButton); },
         NicknameAnswer::Cancel},
        {"Escape", [](NicknameDialog &d) { QTest::keyClick(d.field(), Qt::Key_Escape); }, NicknameAnswer::Cancel},
        {"window closed", [](NicknameDialog &d) { d.close(); }, NicknameAnswer::Cancel},
        {"연결 해제", [](NicknameDialog &d) { QTest::mouseClick(d.disconnectButton(), Qt::LeftButton); },
         NicknameAnswer::Disconnect},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        NicknameDialog dialog(QStringLiteral("Hero12"));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        k.act(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.answer(), k.answer);
    }
}

// "연결" is enabled only while the entry follows the rule stated under the field; an
// invalid entry can neither be clicked nor confirmed with Return, so the dialog never
// closes as if it had connected.
TEST(NicknameDialog, ConnectIsEnabledOnlyForAValidEntry)
{
    NicknameDialog dialog{QString()};
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(dialog.rule());
    EXPECT_EQ(dialog.rule()->text(), QStringLiteral("2–12자 · 한글, 영문, 숫자만"));
    EXPECT_TRUE(dialog.rule()->isVisible());
    EXPECT_FALSE(dialog.connectButton()->isEnabled()) << "an empty field";

    const struct {
        const char *entry;
        bool valid;
    } cases[] = {
        {"", false},           {"H", false},           {"Hero_1", false}, {"He ro", false},         {"Hero-1", false},
        {"메이플😀", false},    {"ＨＥＲＯ", false},    {"ㅎㅇ", false},   {"abcdefghijklm", false}, // 13
        {"Hero12", true},      {"  Hero12  ", true}, // trimmed as it is stored
        {"가나", true},        {"abcdefghijkl", true}, // 12
        {"메이플Hero7", true},
    };
    for (const auto &c : cases) {
        const QString entry = QString::fromUtf8(c.entry);
        dialog.field()->setText(entry);
        EXPECT_EQ(dialog.connectButton()->isEnabled(), c.valid) << c.entry;
        if (!c.valid) {
            QTest::keyClick(dialog.field(), Qt::Key_Return);
            QTest::mouseClick(dialog.connectButton(), Qt::LeftButton);
            EXPECT_TRUE(dialog.isVisible()) << c.entry << ": the dialog stays open";
        }
    }
    // Decomposed jamo that compose into syllables are valid.
    dialog.field()->setText(QStringLiteral("\u1100\u1161\u1102\u1161"));
    EXPECT_TRUE(dialog.connectButton()->isEnabled());
    dialog.field()->setText(QStringLiteral("Hero12"));
    QTest::mouseClick(dialog.connectButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.answer(), NicknameAnswer::Connect);
}

TEST(NicknameDialog, RunsModallyAndHandsBackTheTypedText)
{
    bool typed = false;
    QTimer::singleShot(0, [&typed] {
        auto *dialog = qobject_cast<NicknameDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->field()->clear();
        QTest::keyClicks(dialog->field(), QStringLiteral(" Maple7 "));
        typed = true;
        QTest::keyClick(dialog->field(), Qt::Key_Return);
    });
    const NicknameReply reply = runNicknameDialog(QStringLiteral("Hero12"));
    ASSERT_TRUE(typed) << "the dialog was the active modal window";
    EXPECT_EQ(reply.answer, NicknameAnswer::Connect);
    EXPECT_EQ(reply.text, QStringLiteral(" Maple7 ")) << "trimming is the profile refresh's business";
}
