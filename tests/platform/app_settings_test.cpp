#include "platform/app_settings.h"
#include "test_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <sys/stat.h>

using platform::AppSettings;
namespace Setting = platform::Setting;

namespace {

// What stands at the settings path before the store opens it.
struct StandingThere {
    const char *what;
    std::function<bool(const QString &path)> make;
    bool written; // values reach the file
};

} // namespace

// Each store keeps its values in its own file; where something other than a small
// regular file stands at the path, values are kept for the run and the thing there is
// left as it was.
TEST(AppSettingsStore, WritesOnlyASmallRegularFileAndOtherwiseKeepsValuesForTheRun)
{
    const StandingThere places[] = {
        {"nothing yet", [](const QString &) { return true; }, true},
        {"a small file",
         [](const QString &path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write("[General]\nhotkey=Alt+F9\n") > 0;
         },
         true},
        {"a symlink to a small file, as a dotfiles repository keeps it",
         [](const QString &path) {
             QFile target(path + QStringLiteral(".target"));
             return target.open(QIODevice::WriteOnly) && target.write("[General]\nhotkey=Alt+F9\n") > 0
                 && QFile::link(target.fileName(), path);
         },
         true},
        {"a FIFO", [](const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }, false},
        {"a directory", [](const QString &path) { return QDir().mkpath(path); }, false},
        {"a file over 64 KiB",
         [](const QString &path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly)
                 && file.write("[General]\nx=" + QByteArray(64 * 1024 - 12, 'a') + "\n") == 64 * 1024 + 1;
         },
         false},
    };
    for (const StandingThere &place : places) {
        SCOPED_TRACE(place.what);
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("maple-hunt.conf"));
        ASSERT_TRUE(place.make(path));
        const QFileInfo before(path);
        const qint64 sizeBefore = before.isFile() ? before.size() : -1;
        {
            AppSettings settings(path);
            EXPECT_EQ(settings.fileName(), path);
            settings.set<Setting::Nickname>(QStringLiteral("Hero12"));
            settings.set<Setting::ArcaneForce>(1320);
            settings.sync();
            EXPECT_EQ(settings.get<Setting::Nickname>(), QStringLiteral("Hero12"));
            EXPECT_EQ(settings.stored<Setting::ArcaneForce>(), 1320);
            settings.remove<Setting::ArcaneForce>();
            EXPECT_FALSE(settings.has<Setting::ArcaneForce>());
        }
        // A second store over the same path finds what the first wrote, if it wrote, with
        // what the file held before.
        const QFileInfo after(path);
        if (place.written) {
            AppSettings again(path);
            EXPECT_EQ(again.get<Setting::Nickname>(), QStringLiteral("Hero12"));
            EXPECT_FALSE(again.has<Setting::ArcaneForce>());
            EXPECT_EQ(again.stored<Setting::Hotkey>(),
                      before.exists() || before.isSymLink() ? std::optional<QString>(QStringLiteral("Alt+F9"))
                                                            : std::nullopt);
            EXPECT_EQ(after.isSymLink(), before.isSymLink()) << "a link stays a link, its target rewritten";
        } else {
            EXPECT_EQ(after.isFile() ? after.size() : -1, sizeBefore) << "left as it was";
            EXPECT_EQ(after.isDir(), before.isDir());
        }
    }
}

// Two stores never share values: a test's store leaves every other store alone.
TEST(AppSettingsStore, StoresOverDifferentFilesAreIndependent)
{
    TestSettings one;
    TestSettings two;
    one.settings.set<Setting::Terrain>(true);
    EXPECT_TRUE(one.settings.get<Setting::Terrain>());
    EXPECT_FALSE(two.settings.has<Setting::Terrain>());
}

// One rule for every yes-or-no setting, whatever its fallback: what reads as yes or no
// does so for all of them, and anything else leaves each setting at its own fallback.
TEST(AppSettingsStore, EveryYesOrNoSettingReadsByOneRule)
{
    struct {
        const char *stored;
        std::optional<bool> reads; // nothing: the fallback stands
    } const cases[] = {
        {"true", true},        {"yes", true},           {"on", true},
        {"1", true},           {" TRUE ", true},        {"On", true},
        {"false", false},      {"no", false},           {"off", false},
        {"0", false},          {"No ", false},          {"OFF", false},
        {"", std::nullopt},    {"maybe", std::nullopt}, {"2", std::nullopt},
        {"tru", std::nullopt}, {"y", std::nullopt},     {"true, false", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        TestSettings store;
        store.settings.setText<Setting::Terrain>(QString::fromUtf8(c.stored));
        store.settings.setText<Setting::HideWithGame>(QString::fromUtf8(c.stored));
        testing::internal::CaptureStderr();
        EXPECT_EQ(store.settings.get<Setting::Terrain>(), c.reads.value_or(false));
        EXPECT_EQ(store.settings.get<Setting::HideWithGame>(), c.reads.value_or(true));
        const std::string said = testing::internal::GetCapturedStderr();
        // What reads as neither is named, once for each setting; a blank value is none.
        const bool blank = QString::fromUtf8(c.stored).trimmed().isEmpty();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), c.reads || blank ? 0 : 2) << said;
    }
}

// A file as earlier versions wrote it through QSettings reads the same, and what the
// program does not know (another section, an unknown key, a value of another type) is
// still there after the program writes.
TEST(AppSettingsStore, ReadsWhatEarlierVersionsWroteAndKeepsWhatItDoesNotKnow)
{
    TestSettings store;
    {
        QSettings earlier(store.fileName(), QSettings::IniFormat);
        earlier.setValue(QStringLiteral("huntNickname"), QStringLiteral("단풍사냥꾼"));
        earlier.setValue(QStringLiteral("terrain"), true);
        earlier.setValue(QStringLiteral("hideWithGame"), false);
        earlier.setValue(QStringLiteral("handlePosition"), QStringLiteral("{1394, 397}"));
        earlier.setValue(QStringLiteral("arcaneForce"), QStringLiteral("1320"));
        earlier.setValue(QStringLiteral("hotkey"), QStringLiteral("Meta+Shift+H"));
        earlier.setValue(QStringLiteral("notOurs"), QStringLiteral("kept, with a comma"));
        earlier.setValue(QStringLiteral("Elsewhere/size"), QSize(3, 4));
    }
    AppSettings settings(store.fileName());
    EXPECT_EQ(settings.get<Setting::Nickname>(), QStringLiteral("단풍사냥꾼"));
    EXPECT_TRUE(settings.get<Setting::Terrain>());
    EXPECT_FALSE(settings.get<Setting::HideWithGame>());
    EXPECT_EQ(settings.stored<Setting::HandlePosition>(), QStringLiteral("{1394, 397}"));
    EXPECT_EQ(settings.stored<Setting::ArcaneForce>(), 1320);
    EXPECT_EQ(settings.stored<Setting::Hotkey>(), QStringLiteral("Meta+Shift+H"));

    settings.set<Setting::Terrain>(false);
    settings.sync();
    const QSettings after(store.fileName(), QSettings::IniFormat);
    EXPECT_EQ(after.value(QStringLiteral("terrain")).toString(), QStringLiteral("false"));
    EXPECT_EQ(after.value(QStringLiteral("huntNickname")).toString(), QStringLiteral("단풍사냥꾼"));
    EXPECT_EQ(after.value(QStringLiteral("notOurs")).toString(), QStringLiteral("kept, with a comma"));
    EXPECT_EQ(after.value(QStringLiteral("Elsewhere/size")).toSize(), QSize(3, 4));
}

// A hand edit made while the program runs is taken in at the next write, beside the
// program's own change.
TEST(AppSettingsStore, AHandEditWhileRunningIsKeptBesideTheProgramsChange)
{
    TestSettings store;
    store.settings.set<Setting::Nickname>(QStringLiteral("Hero12"));
    store.settings.sync();
    {
        QFile file(store.fileName());
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("serviceUrl=https://hunt.example.org/v1/hunt\n");
    }
    store.settings.set<Setting::Terrain>(true);
    store.settings.sync();
    EXPECT_EQ(store.settings.stored<Setting::ServiceUrl>(), QStringLiteral("https://hunt.example.org/v1/hunt"));
    AppSettings again(store.fileName());
    EXPECT_EQ(again.get<Setting::Nickname>(), QStringLiteral("Hero12"));
    EXPECT_TRUE(again.get<Setting::Terrain>());
    EXPECT_EQ(again.stored<Setting::ServiceUrl>(), QStringLiteral("https://hunt.example.org/v1/hunt"));
}
