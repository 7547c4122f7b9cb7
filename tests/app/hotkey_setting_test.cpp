// The "hotkey" setting, and what the card and the menus say about the key.

#include "app/hotkey_setting.h"
#include "platform/app_settings.h"
#include "platform/x11/hotkey.h"
#include "profile_harness.h"
#include "ui/card.h"

#include <QSet>
#include <QTest>

using platform::DesktopBackend;
using platform::Hotkey;
using platform::refusedHotkey;
using platform::X11Hotkey;

using namespace harness;

namespace {

// A desktop whose hotkeys are granted, except those another program holds.
class GrantingBackend final : public DesktopBackend {
public:
    bool canCaptureWindows() const override { return true; }
    std::unique_ptr<platform::WindowSource> windowSource() const override
    {
        return DesktopBackend::null()->windowSource();
    }
    void setPanelHints(QWindow *, bool) override { }
    bool needsShapeMask(QWindow *) const override { return false; }
    std::unique_ptr<Hotkey> grabHotkey(QKeyCombination key, std::function<void()> pressed) override
    {
        grabbed.push_back(key);
        if (held.contains(key.toCombined()))
            return refusedHotkey(QStringLiteral("another program holds it"));
        struct Granted final : Hotkey {
            bool registered() const override { return true; }
            QString failure() const override { return {}; }
        };
        this->pressed = std::move(pressed);
        return std::make_unique<Granted>();
    }

    QSet<int> held;
    std::vector<QKeyCombination> grabbed;
    std::function<void()> pressed;
};

// The card's hotkey line, as given and as drawn (cut off with an ellipsis where it does
// not fit).
std::pair<QString, QString> shownHotkeyLine(const StateModel &model)
{
    for (const Drawn &item : Card(model).body())
        if (item.role == QStringLiteral("hotkey"))
            return {item.text, item.shown};
    return {};
}

} // namespace

TEST(HotkeySetting, ReadsOneKeyCombinationOrFallsBackToCtrlF8)
{
    struct Case {
        std::optional<QString> stored;
        std::optional<QKeyCombination> key;
        bool problem;
    };
    const QKeyCombination ctrlF8(Qt::ControlModifier, Qt::Key_F8);
    const Case cases[] = {
        {std::nullopt, ctrlF8, false},
        {QStringLiteral("Ctrl+F8"), ctrlF8, false},
        {QStringLiteral(" Meta+Shift+H "), QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_H), false},
        {QStringLiteral("Alt+F9"), QKeyCombination(Qt::AltModifier, Qt::Key_F9), false},
        {QStringLiteral(""), std::nullopt, false},
        {QStringLiteral("Ctrl+"), ctrlF8, true},
        {QStringLiteral("Ctrl+F8, F9"), ctrlF8, true},
        {QStringLiteral("Hyper+Q"), ctrlF8, true},
        {QStringLiteral("Ctrl"), ctrlF8, true},
        // Without Ctrl, Alt or Super a key is taken from every program: refused, except a
        // function key alone.
        {QStringLiteral("Space"), ctrlF8, true},
        {QStringLiteral("A"), ctrlF8, true},
        {QStringLiteral("Shift+A"), ctrlF8, true},
        {QStringLiteral("Pause"), ctrlF8, true},
        {QStringLiteral("F9"), QKeyCombination(Qt::NoModifier, Qt::Key_F9), false},
        {QStringLiteral("Shift+F12"), QKeyCombination(Qt::ShiftModifier, Qt::Key_F12), false},
        {QStringLiteral("Ctrl+Space"), QKeyCombination(Qt::ControlModifier, Qt::Key_Space), false},
    };
    for (const Case &k : cases) {
        const std::string what = k.stored ? k.stored->toStdString() : "(absent)";
        const HotkeySetting setting = HotkeySetting::from(k.stored);
        EXPECT_EQ(setting.key, k.key) << what;
        EXPECT_EQ(!setting.problem.isEmpty(), k.problem) << what << ": " << setting.problem.toStdString();
        if (k.problem) {
            EXPECT_TRUE(setting.problem.contains(k.stored->trimmed())) << "names what was stored";
        }
    }
    EXPECT_EQ(displayedKey(ctrlF8), QStringLiteral("Ctrl + F8"));
    EXPECT_EQ(displayedKey(QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_H)),
              QStringLiteral("Shift + Meta + H"));
    EXPECT_EQ(portableKey(ctrlF8), QStringLiteral("Ctrl+F8"));
}

// A setting is quoted in a warning at a bounded length and with its control characters
// escaped: a huge value is no huge line, an escape sequence never reaches the terminal.
TEST(HotkeySetting, TheWarningQuotesTheSettingShortAndEscaped)
{
    struct Case {
        QString stored;
        QString quoted; // the warning holds this
    };
    const Case cases[] = {
        {QStringLiteral("\x1b[2J\x1b]0;owned\x07") + QString(5'000'000, u'A'),
         QStringLiteral("\"\\u001b[2J\\u001b]0;owned\\u0007") + QString(64 - 14, u'A')
             + QStringLiteral("\"... (5000014 characters)")},
        {QStringLiteral("Ctrl+\nF8\r+Q"), QStringLiteral("\"Ctrl+\\nF8\\r+Q\"")},
        {QStringLiteral("Ctrl+\"F8\\"), QStringLiteral("\"Ctrl+\\\"F8\\\\\"")},
        {QStringLiteral("Ctrl+\x85\u2028F8"), QStringLiteral("\"Ctrl+\\u0085\\u2028F8\"")},
        // Cut between the halves of a character outside the basic plane, the half goes.
        {QString(63, u'a') + QString::fromUtf8("\xf0\x9f\x8d\x81") + QStringLiteral("b"),
         u'"' + QString(63, u'a') + QStringLiteral("\"... (66 characters)")},
    };
    for (const Case &k : cases) {
        const QString problem = HotkeySetting::from(k.stored).problem;
        EXPECT_TRUE(problem.contains(k.quoted)) << problem.left(300).toStdString();
        EXPECT_LT(problem.size(), 300);
        for (const QChar c : problem)
            ASSERT_NE(c.category(), QChar::Other_Control) << problem.left(300).toStdString();
    }
}

TEST(HotkeySetting, QtKeysMapToXKeysymsAndModifiers)
{
    struct Case {
        QKeyCombination key;
        std::optional<std::pair<std::uint32_t, std::uint16_t>> x;
    };
    const Case cases[] = {
        {QKeyCombination(Qt::ControlModifier, Qt::Key_F8), std::pair{0xffc5u, std::uint16_t(4)}},
        {QKeyCombination(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_F1), std::pair{0xffbeu, std::uint16_t(8 | 1)}},
        {QKeyCombination(Qt::MetaModifier, Qt::Key_H), std::pair{std::uint32_t('h'), std::uint16_t(64)}},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_5), std::pair{std::uint32_t('5'), std::uint16_t(4)}},
        {QKeyCombination(Qt::NoModifier, Qt::Key_Pause), std::pair{0xff13u, std::uint16_t(0)}},
        {QKeyCombination(Qt::KeypadModifier, Qt::Key_5), std::nullopt},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_VolumeUp), std::nullopt},
    };
    for (const Case &k : cases) {
        const auto x = X11Hotkey::combinationOf(k.key);
        ASSERT_EQ(x.has_value(), k.x.has_value()) << portableKey(k.key).toStdString();
        if (x) {
            EXPECT_EQ(x->keysym, k.x->first) << portableKey(k.key).toStdString();
            EXPECT_EQ(x->modifiers, k.x->second) << portableKey(k.key).toStdString();
        }
    }
}

// The key that works is named on the card and beside the menus' toggle item; a key that
// does not work is named nowhere, and the card and menus give the command instead.
TEST(HotkeySetting, TheCardAndMenusNameOnlyAKeyThatWorks)
{
    struct Case {
        const char *what;
        std::optional<QString> stored;
        bool heldElsewhere;
        QString card;
        QString menuKey;
    };
    const Case cases[] = {
        {"Ctrl+F8, free", QStringLiteral("Ctrl+F8"), false, QStringLiteral("Ctrl + F8 키로 숨기기 / 보이기"),
         QStringLiteral("Ctrl+F8")},
        {"set, free", QStringLiteral("Alt+F9"), false, QStringLiteral("Alt + F9 키로 숨기기 / 보이기"),
         QStringLiteral("Alt+F9")},
        // The longest line: three modifiers, a long key name.
        {"a long key, free", QStringLiteral("Meta+Alt+Shift+PgDown"), false,
         QStringLiteral("Alt + Shift + Meta + PgDown 키로 숨기기 / 보이기"), QStringLiteral("Meta+Alt+Shift+PgDown")},
        {"Ctrl+F8, held elsewhere", QStringLiteral("Ctrl+F8"), true, QStringLiteral("단축키 설정: maple-hunt --toggle"),
         QStringLiteral("maple-hunt --toggle")},
        {"none wanted", QStringLiteral(""), false, QStringLiteral("단축키 설정: maple-hunt --toggle"),
         QStringLiteral("maple-hunt --toggle")},
        // A key without a modifier is refused: the default is grabbed instead.
        {"Space refused", QStringLiteral("Space"), false, QStringLiteral("Ctrl + F8 키로 숨기기 / 보이기"),
         QStringLiteral("Ctrl+F8")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        auto backend = std::make_shared<GrantingBackend>();
        if (k.heldElsewhere)
            backend->held.insert(QKeyCombination(Qt::ControlModifier, Qt::Key_F8).toCombined());
        Harness h(QString(), backend);
        h.settings.setText<platform::Setting::Hotkey>(*k.stored);
        h.hotkey().grab();
        EXPECT_EQ(h.hotkey().registered(), !k.heldElsewhere && k.stored != QStringLiteral(""));
        if (!backend->grabbed.empty()) {
            EXPECT_NE(backend->grabbed.back().key(), Qt::Key_Space) << "never a key without a modifier";
        }
        EXPECT_EQ(h.model().hotkey().isEmpty(), !h.hotkey().registered());
        const auto [text, shown] = shownHotkeyLine(h.model());
        EXPECT_EQ(text, k.card);
        EXPECT_EQ(shown, text) << "the line fits the card whole";
        h.menus().installTrayItem();
        EXPECT_EQ(h.menus().trayMenu()->actions().at(0)->text(), QStringLiteral("숨기기 / 보이기\t") + k.menuKey);
        if (h.hotkey().registered()) {
            // A press reaches the display.
            backend->pressed();
            EXPECT_TRUE(QTest::qWaitFor([&] { return h.overlay().isHidden(); }, 5000));
        }
    }
}
