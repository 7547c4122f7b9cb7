// What the dialogs tell a player who opens them for the first time: where the API key
// is kept in each case, the numbered steps to a key with the address to open, and where
// the game shows the Force to type in.

#include "ui/api_key_dialog.h"
#include "ui/force_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QLabel *label(const QDialog &dialog, const char *name)
{
    return dialog.findChild<QLabel *>(QString::fromLatin1(name));
}

TEST(ApiKeyDialog, SaysWhereTheKeyIsKeptAndOffersRemovalOnlyForAKey)
{
    using Place = Texts::KeyPlace;
    const struct {
        const char *what;
        bool hasKey;
        Place place;
        const char *says; // a part of the line on where the key is kept
    } cases[] = {
        {"nothing kept yet", false, Place::Nowhere, "저장된 키가 없어요"},
        {"in the keyring", true, Place::SecretService, "데스크톱 키링(Secret Service)에 보관돼요"},
        {"no keyring, a key this run", true, Place::ThisRun, "이번 실행 동안만"},
        {"no keyring, no key", false, Place::ThisRun, "다음 실행 때 다시 입력해야 해요"},
        {"from the environment", true, Place::Environment, "MAPLE_NEXON_API_KEY"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ApiKeyDialog dialog(c.hasKey, c.place);
        EXPECT_TRUE(dialog.place()->text().contains(QString::fromUtf8(c.says))) << dialog.place()->text().toStdString();
        if (c.place != Place::Environment && c.place != Place::ThisRun) {
            EXPECT_TRUE(dialog.place()->text().contains(QStringLiteral("설정 파일에는 저장되지 않아요")));
        }
        EXPECT_EQ(dialog.removeButton() != nullptr, c.hasKey);
        EXPECT_EQ(dialog.field()->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(dialog.saveButton()->isEnabled()) << "nothing typed yet";
    }
}

TEST(ApiKeyDialog, ListsTheStepsToAKeyWithTheAddressAsALink)
{
    ApiKeyDialog dialog(false, Texts::KeyPlace::Nowhere);
    QLabel *steps = label(dialog, "steps");
    ASSERT_TRUE(steps);
    const QString html = steps->text();
    // A numbered list, in the order a player goes: sign in, register, copy the key.
    EXPECT_TRUE(html.contains(QStringLiteral("<ol")));
    const QStringList items = html.split(QStringLiteral("<li>")).mid(1);
    ASSERT_GE(items.size(), 3);
    EXPECT_TRUE(items.first().contains(QStringLiteral("넥슨 ID로 로그인")));
    EXPECT_TRUE(html.indexOf(QStringLiteral("애플리케이션 등록")) < html.indexOf(QStringLiteral("API Key")));
    EXPECT_TRUE(items.last().contains(QStringLiteral("붙여 넣어요")));
    for (const char *choice : {"메이플스토리", "개발 단계"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(choice))) << choice;
    // The address is the site's own, and opens in the browser.
    const QRegularExpressionMatch link = QRegularExpression(QStringLiteral("href=\"([^\"]+)\"")).match(html);
    ASSERT_TRUE(link.hasMatch());
    EXPECT_EQ(link.captured(1), QStringLiteral("https://openapi.nexon.com"));
    EXPECT_TRUE(steps->openExternalLinks());
    // What a key costs stays in view.
    QLabel *cost = label(dialog, "cost");
    ASSERT_TRUE(cost);
    EXPECT_TRUE(cost->text().contains(QStringLiteral("하루 1,000회")));
}

TEST(ForceDialog, SaysWhereTheGameShowsTheForce)
{
    ForceDialog dialog(TypedForce{});
    QLabel *where = label(dialog, "whereShown");
    ASSERT_TRUE(where);
    for (const char *part : {"스탯 창", "아케인포스", "어센틱포스", "심볼 창"})
        EXPECT_TRUE(where->text().contains(QString::fromUtf8(part))) << part;
}

} // namespace
