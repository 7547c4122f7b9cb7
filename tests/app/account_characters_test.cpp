// The characters of the player's own account: offered in the nickname dialog (highest level
// first, a click filling the field) with the key's /character/list, and the rule that
// follows the game's level, which switches only when exactly one character can be at it.

#include "app/account_characters.h"
#include "profile_harness.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace harness;
namespace nexon = rules::nexon;

namespace {

const QString maple = QStringLiteral("단풍사냥꾼");

nexon::AccountCharacter at(const char *name, qint64 level)
{
    return {std::string("ocid-") + name, name, "스카니아", "히어로", level};
}

} // namespace

TEST(AccountCharacters, TheGamesLevelPointsAtOneCharacterOrNone)
{
    const std::vector<nexon::AccountCharacter> account{at("Main283", 283), at("AltA250", 250), at("AltB250", 250),
                                                       at("Alt210", 210)};
    const QString main = QStringLiteral("Main283");
    struct {
        const char *what;
        qint64 level;
        QString connected;
        std::optional<qint64> connectedLevel;
        const char *pointed;
    } const cases[] = {
        {"one other character at the level", 210, main, 283, "Alt210"},
        {"two at the level: no guess", 250, main, 283, ""},
        {"the connected one's own level", 283, main, 283, ""},
        {"a level the connected one may have reached since", 284, main, 283, ""},
        {"nobody at the level", 240, main, 283, ""},
        {"nothing connected", 210, QString(), std::nullopt, "Alt210"},
        {"a connected name not of this account, level unknown", 210, QStringLiteral("Friend1"), std::nullopt, "Alt210"},
        {"the connected name in other letter case is still the connected one", 283, QStringLiteral("main283"), 283, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AccountCharacters::pointedAt(account, c.level, c.connected, c.connectedLevel),
                  QString::fromUtf8(c.pointed));
    }
}

// With a key the dialog offers the account, the list costs one call, and a level the game
// confirms switches to the one character at it once following is on.
TEST(AccountCharacters, TheDialogOffersTheAccountAndFollowingSwitchesOnTheGamesLevel)
{
    Harness h(maple, nullptr, apiKey);
    h.callSpacingMs = 1;
    h.api.add({maple, QStringLiteral("아크메이지(불,독)"), 283, QStringLiteral("1"), {}});
    h.api.add({QStringLiteral("부캐하나"), QStringLiteral("비숍"), 221, QStringLiteral("1"), {}});
    h.api.add({QStringLiteral("부캐둘"), QStringLiteral("나이트로드"), 250, QStringLiteral("1"), {}});
    h.api.add({QStringLiteral("부캐셋"), QStringLiteral("보우마스터"), 250, QStringLiteral("1"), {}});
    h.api.setAccount({QStringLiteral("부캐하나"), maple, QStringLiteral("부캐둘"), QStringLiteral("부캐셋")});

    AccountCharacters &account = h.parts->account;
    h.answers.push_back({NicknameAnswer::Connect, maple, true});
    h.menus().connectNickname();
    ASSERT_EQ(h.accountOffered, std::vector<bool>{true});
    EXPECT_TRUE(account.following()) << "the dialog's box is stored";
    EXPECT_TRUE(h.settings.get<platform::Setting::FollowByLevel>());

    QSignalSpy listed(&account, &AccountCharacters::changed);
    account.fetch();
    ASSERT_TRUE(listed.wait(10000));
    ASSERT_EQ(account.characters().size(), 4u);
    EXPECT_EQ(account.characters().front().name, maple.toStdString()) << "highest level first";
    EXPECT_EQ(account.characters().back().level, 221);
    EXPECT_EQ(h.api.calls(QStringLiteral("/character/list")), 1);
    EXPECT_EQ(h.profile().status().apiCallsToday, 1);

    h.parts->tracker.levelChanged(250);
    EXPECT_EQ(h.profile().nickname(), maple) << "two characters at 250: no guess";
    h.parts->tracker.levelChanged(284);
    EXPECT_EQ(h.profile().nickname(), maple) << "the connected one may be 284 by now";
    h.parts->tracker.levelChanged(221);
    EXPECT_EQ(h.profile().nickname(), QStringLiteral("부캐하나"));
    EXPECT_EQ(h.settings.get<platform::Setting::Nickname>(), QStringLiteral("부캐하나"));

    // Off, nothing follows.
    account.setFollowing(false);
    h.parts->tracker.levelChanged(283);
    EXPECT_EQ(h.profile().nickname(), QStringLiteral("부캐하나"));

    // Without a key the dialog offers no account and asks nothing.
    h.profile().removeApiKey();
    h.menus().connectNickname();
    EXPECT_EQ(h.accountOffered, (std::vector<bool>{true, false}));
    EXPECT_EQ(h.api.calls(QStringLiteral("/character/list")), 1);
}

TEST(AccountCharacters, TheDialogListsTheAccountAndAPickFillsTheField)
{
    NicknameAccount account;
    account.status = Texts::accountFetching();
    NicknameDialog dialog(QString(), account);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(dialog.accountList() && dialog.followBox());
    EXPECT_FALSE(dialog.accountList()->isVisible()) << "no list yet";
    EXPECT_EQ(dialog.accountStatus()->text(), Texts::accountFetching());
    EXPECT_FALSE(dialog.followBox()->isChecked());

    account.status.clear();
    account.follow = true;
    account.characters
        = {{QStringLiteral("단풍사냥꾼"), QStringLiteral("스카니아"), QStringLiteral("아크메이지(불,독)"), 283},
           {QStringLiteral("부캐하나"), QString(), QStringLiteral("비숍"), 221}};
    dialog.setAccount(account);
    ASSERT_EQ(dialog.accountList()->count(), 2);
    EXPECT_TRUE(dialog.accountList()->isVisible());
    EXPECT_FALSE(dialog.accountStatus()->isVisible());
    EXPECT_EQ(dialog.accountList()->item(0)->text(),
              QStringLiteral("단풍사냥꾼 · Lv.283 · 아크메이지(불,독) · 스카니아"));
    EXPECT_EQ(dialog.accountList()->item(1)->text(), QStringLiteral("부캐하나 · Lv.221 · 비숍"));

    dialog.accountList()->setCurrentRow(1);
    EXPECT_EQ(dialog.field()->text(), QStringLiteral("부캐하나"));
    EXPECT_TRUE(dialog.connectButton()->isEnabled());
    dialog.followBox()->setChecked(false);
    EXPECT_EQ(dialog.follow(), false);
    QTest::mouseClick(dialog.connectButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.answer(), NicknameAnswer::Connect);

    // Without an account nothing of it is there.
    NicknameDialog plain{QString()};
    EXPECT_FALSE(plain.accountList());
    EXPECT_FALSE(plain.follow());
}
