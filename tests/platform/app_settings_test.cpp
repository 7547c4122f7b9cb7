#include "platform/app_settings.h"
#include "test_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using platform::AppSettings;

namespace {

const QString nicknameKey = QStringLiteral("huntNickname");
const QString forceKey = QStringLiteral("arcaneForce");
const QString terrainKey = QStringLiteral("terrain");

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
            settings.setString(nicknameKey, QStringLiteral("Hero12"));
            settings.setCount(forceKey, 1320);
            settings.sync();
            EXPECT_EQ(settings.string(nicknameKey), QStringLiteral("Hero12"));
            EXPECT_EQ(settings.count(forceKey), 1320);
            settings.remove(forceKey);
            EXPECT_FALSE(settings.contains(forceKey));
        }
        // A second store over the same path finds what the first wrote, if it wrote.
        const QFileInfo after(path);
        if (place.written) {
            AppSettings again(path);
            EXPECT_EQ(again.string(nicknameKey), QStringLiteral("Hero12"));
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
    one.settings.setBoolean(terrainKey, true);
    EXPECT_TRUE(one.settings.boolean(terrainKey));
    EXPECT_FALSE(two.settings.contains(terrainKey));
}
