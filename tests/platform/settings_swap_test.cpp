// The settings file changed under a store in use: each swap happens in the test's own
// temporary directory, and a symlink points at a file in it.

#include "platform/app_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using platform::AppSettings;
namespace Setting = platform::Setting;

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
}

// What is put in place of the settings file while the store is in use, and how to tell
// afterwards that it was left alone.
struct Swap {
    const char *what;
    std::function<bool(const QString &path, const QString &aside)> put;
    std::function<bool(const QString &path, const QString &aside)> leftAlone;
};

bool lstatMode(const QString &path, mode_t type)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && (info.st_mode & S_IFMT) == type;
}

const QByteArray asideText = "[General]\nhotkey=Alt+F9\n";

} // namespace

// A FIFO, a symlink and an oversized file swapped in while the store runs: nothing
// blocks, nothing is written through or over them, the values stay in memory, one line
// says so, and once a regular file (or nothing) is back the values are written there.
TEST(SettingsSwap, AStoreInUseNeverBlocksOnFollowsOrReadsWhatIsSwappedIn)
{
    const Swap swaps[] = {
        {"a FIFO", [](const QString &path, const QString &) { return ::mkfifo(QFile::encodeName(path), 0600) == 0; },
         [](const QString &path, const QString &) { return lstatMode(path, S_IFIFO); }},
        {"a symlink to another file",
         [](const QString &path, const QString &aside) {
             QFile target(aside);
             return target.open(QIODevice::WriteOnly) && target.write(asideText) == asideText.size()
                 && QFile::link(aside, path);
         },
         [](const QString &path, const QString &aside) {
             return lstatMode(path, S_IFLNK) && contents(aside) == asideText;
         }},
        {"a sparse 1 GiB file",
         [](const QString &path, const QString &) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write(asideText) > 0 && file.resize(qint64(1) << 30);
         },
         [](const QString &path, const QString &) {
             return lstatMode(path, S_IFREG) && QFileInfo(path).size() == (qint64(1) << 30)
                 && contents(path).startsWith(asideText);
         }},
        {"a directory", [](const QString &path, const QString &) { return QDir().mkdir(path); },
         [](const QString &path, const QString &) { return lstatMode(path, S_IFDIR) && QDir(path).isEmpty(); }},
    };
    for (const Swap &swap : swaps) {
        SCOPED_TRACE(swap.what);
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("maple-hunt.conf"));
        const QString aside = directory.filePath(QStringLiteral("elsewhere.conf"));
        AppSettings settings(path);
        settings.set<Setting::Nickname>(QStringLiteral("Hero12"));
        settings.sync();
        ASSERT_TRUE(lstatMode(path, S_IFREG));

        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(swap.put(path, aside));
        testing::internal::CaptureStderr();
        // Three writes while it stands there.
        for (bool on : {true, false, true}) {
            settings.set<Setting::Terrain>(on);
            settings.sync();
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(swap.leftAlone(path, aside));
        EXPECT_EQ(settings.get<Setting::Nickname>(), QStringLiteral("Hero12"));
        EXPECT_TRUE(settings.get<Setting::Terrain>());
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(path.toStdString()), std::string::npos) << said;

        // Gone again: what waited in memory is written there by itself, and so is the
        // next change.
        if (QFileInfo(path).isDir())
            ASSERT_TRUE(QDir().rmdir(path));
        else
            ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QTest::qWaitFor([&] { return lstatMode(path, S_IFREG); }));
        EXPECT_FALSE(settings.inMemoryOnly());
        {
            AppSettings again(path);
            EXPECT_EQ(again.get<Setting::Nickname>(), QStringLiteral("Hero12"));
            EXPECT_TRUE(again.get<Setting::Terrain>());
        }
        settings.set<Setting::Nickname>(QStringLiteral("Hero13"));
        settings.sync();
        AppSettings again(path);
        EXPECT_EQ(again.get<Setting::Nickname>(), QStringLiteral("Hero13"));
    }
}

// A regular file put back in place of the thing in the way is read, and what waited in
// memory is written into it beside what it holds.
TEST(SettingsSwap, ARegularFileThatComesBackIsMergedWithWhatWaited)
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("maple-hunt.conf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path), 0600), 0);
    testing::internal::CaptureStderr();
    AppSettings settings(path);
    settings.set<Setting::Terrain>(true);
    settings.sync();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(settings.inMemoryOnly()) << said;
    EXPECT_NE(said.find("a FIFO"), std::string::npos) << said;

    const QString replacement = directory.filePath(QStringLiteral("replacement"));
    {
        QFile file(replacement);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(asideText), asideText.size());
    }
    ASSERT_EQ(::rename(QFile::encodeName(replacement), QFile::encodeName(path)), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settings.inMemoryOnly(); }));
    EXPECT_EQ(settings.stored<Setting::Hotkey>(), QStringLiteral("Alt+F9"));
    AppSettings again(path);
    EXPECT_EQ(again.stored<Setting::Hotkey>(), QStringLiteral("Alt+F9"));
    EXPECT_TRUE(again.get<Setting::Terrain>());
}
