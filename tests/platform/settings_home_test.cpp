// Every setting has one home (platform/settings.h): no code that reaches the settings
// names a key as a string, no table of string keys stands beside the home, and only the
// store itself touches QSettings.

#include "platform/settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <tuple>

namespace {

QStringList settingKeys()
{
    QStringList keys;
    std::apply([&keys](auto... setting) { ((keys << QString(decltype(setting)::key)), ...); },
               platform::Setting::All{});
    return keys;
}

// The program's C++ files, relative to the source tree, with their text.
std::vector<std::pair<QString, QByteArray>> programSources()
{
    std::vector<std::pair<QString, QByteArray>> files;
    const QDir root(QStringLiteral(MAPLE_HUNT_SOURCE_DIR));
    QDirIterator it(root.filePath(QStringLiteral("src")), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.emplace_back(root.relativeFilePath(file.fileName()), file.readAll());
    }
    return files;
}

// The text without its // comments, which may name a setting.
QByteArray code(const QByteArray &text)
{
    QByteArray out;
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype comment = line.indexOf("//");
        out += (comment < 0 ? line : line.left(comment)) + '\n';
    }
    return out;
}

// The places where code that reaches the settings names a key as a string, a table of
// string keys stands, or QSettings is used outside the store. (A view's role "hotkey" or a
// table line "terrain" is no key: those files never reach the settings.)
QStringList keyUses(const std::vector<std::pair<QString, QByteArray>> &files, const QStringList &keys)
{
    static const QSet<QString> home{QStringLiteral("src/platform/settings.h"),
                                    QStringLiteral("src/platform/settings.cpp")};
    static const QSet<QString> store{QStringLiteral("src/platform/app_settings.h"),
                                     QStringLiteral("src/platform/app_settings.cpp")};
    QStringList uses;
    for (const auto &[name, text] : files) {
        if (home.contains(name))
            continue;
        const QByteArray body = code(text);
        if (body.contains("SettingsKeys"))
            uses << name + QStringLiteral(": SettingsKeys");
        if (!store.contains(name) && body.contains("QSettings"))
            uses << name + QStringLiteral(": QSettings");
        const bool reachesSettings = body.contains("AppSettings") || body.contains("QSettings");
        for (const QString &key : keys) {
            if (reachesSettings && body.contains('"' + key.toUtf8() + '"'))
                uses << name + QStringLiteral(": \"") + key + u'"';
        }
    }
    return uses;
}

} // namespace

TEST(SettingsHome, KeysAreWrittenOnlyInTheHome)
{
    const QStringList keys = settingKeys();
    ASSERT_FALSE(keys.isEmpty());
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << "each key names one setting";
    const auto files = programSources();
    ASSERT_FALSE(files.empty()) << MAPLE_HUNT_SOURCE_DIR;
    const QStringList uses = keyUses(files, keys);
    EXPECT_TRUE(uses.isEmpty()) << uses.join(QStringLiteral("\n")).toStdString();

    // What the check finds, and what it leaves alone.
    const struct {
        const char *text;
        qsizetype found;
    } cases[] = {
        {"AppSettings &s; s.setText(QStringLiteral(\"terrain\"));", 1},
        {"namespace SettingsKeys {", 1},
        {"QSettings direct(path, QSettings::IniFormat);", 1},
        {"AppSettings &s; // the \"terrain\" setting", 0},
        {"item.role == QStringLiteral(\"hotkey\")", 0},
        {"AppSettings &s; s.get<Setting::Terrain>();", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(keyUses({{QStringLiteral("src/app/x.cpp"), c.text}}, keys).size(), c.found) << c.text;
}
