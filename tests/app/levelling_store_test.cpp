// The levelling records on disk: one file a character under the data directory, read back
// after a restart; and whatever else may stand at a record's path (a damaged file, another
// character's, a link, a FIFO, a directory, a file far too large) never trusted, never
// opened in a way that blocks, never written through: set aside, and the character starts
// afresh. Everything here lives in the test's own temporary directory.

#include "app/levelling_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

using rules::DayEnd;

const QString ocid = QStringLiteral("ocid1c0ffee");

rules::Day day(unsigned d)
{
    return std::chrono::sys_days(std::chrono::year(2026) / std::chrono::December / std::chrono::day(d));
}

LevellingRecord record(const QString &id = ocid)
{
    LevellingRecord out;
    out.ocid = id;
    out.name = QStringLiteral("단풍사냥꾼");
    out.days[day(15)] = DayEnd{283, 1'234'567'890'123};
    out.days[day(16)] = std::nullopt;
    return out;
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LevellingStore, UnderTheXdgDataDirectoryByOcid)
{
    EXPECT_EQ(LevellingStore::standardDirectory(),
              QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("maple-hunt/levelling")));
    const LevellingStore store(QStringLiteral("/data"));
    EXPECT_EQ(store.pathOf(ocid), QStringLiteral("/data/ocid1c0ffee.json"));
    for (const char *notAnOcid : {"../settings", "a/b", "", ".."})
        EXPECT_EQ(store.pathOf(QString::fromLatin1(notAnOcid)), std::nullopt) << notAnOcid;
}

TEST(LevellingStore, ARecordSavedIsThereOnTheNextStart)
{
    QTemporaryDir dir;
    {
        LevellingStore store(dir.filePath(QStringLiteral("levelling")));
        EXPECT_TRUE(store.load(ocid).days.empty()) << "nothing kept yet";
        ASSERT_TRUE(store.save(record()));
    }
    LevellingStore again(dir.filePath(QStringLiteral("levelling")));
    const LevellingRecord read = again.load(ocid);
    EXPECT_EQ(read.days, record().days);
    EXPECT_EQ(read.name, QStringLiteral("단풍사냥꾼"));
    const QFileInfo file(*again.pathOf(ocid));
    EXPECT_TRUE(file.isFile());
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions())
        << "the player's own";
}

TEST(LevellingStore, WhatCannotBeTrustedIsSetAsideAndTheCharacterStartsAfresh)
{
    struct {
        const char *label;
        std::function<void(const QString &path, const QString &elsewhere)> place;
        bool setAside = true;
    } const cases[] = {
        {"a damaged file", [](const QString &path, const QString &) { write(path, "{\"kind\": \"maple-hu"); }},
        {"another character's file",
         [](const QString &path, const QString &) { write(path, record(QStringLiteral("ocid2c0ffee")).encode()); }},
        {"a link to a good record elsewhere",
         [](const QString &path, const QString &elsewhere) {
             write(elsewhere, record().encode());
             ASSERT_TRUE(QFile::link(elsewhere, path));
         }},
        {"a FIFO", [](const QString &path, const QString &) { ASSERT_EQ(::mkfifo(QFile::encodeName(path), 0600), 0); }},
        {"a directory", [](const QString &path, const QString &) { ASSERT_TRUE(QDir().mkpath(path)); }},
        {"a file far too large",
         [](const QString &path, const QString &) { write(path, QByteArray(LevellingRecord::largestFile + 1, ' ')); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        const QString directory = dir.filePath(QStringLiteral("levelling"));
        ASSERT_TRUE(QDir().mkpath(directory));
        LevellingStore store(directory);
        const QString path = *store.pathOf(ocid);
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.json"));
        c.place(path, elsewhere);
        const QByteArray elsewhereBefore = contents(elsewhere);

        const LevellingRecord loaded = store.load(ocid);
        EXPECT_TRUE(loaded.days.empty()) << "nothing of it is trusted";
        EXPECT_EQ(loaded.ocid, ocid);
        EXPECT_FALSE(QFileInfo::exists(path) || QFileInfo(path).isSymLink()) << "moved out of the way";
        EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".set-aside"))
                    || QFileInfo(path + QStringLiteral(".set-aside")).isSymLink());

        LevellingRecord fresh = record();
        fresh.days[day(14)] = DayEnd{282, 7};
        ASSERT_TRUE(store.save(fresh));
        const QFileInfo written(path);
        EXPECT_TRUE(written.isFile() && !written.isSymLink());
        EXPECT_EQ(store.load(ocid).days, fresh.days);
        EXPECT_EQ(contents(elsewhere), elsewhereBefore) << "nothing written through a link";
    }
}

TEST(LevellingStore, SomethingPutInTheRecordsPlaceSinceItWasReadIsSetAsideByTheWrite)
{
    QTemporaryDir dir;
    LevellingStore store(dir.filePath(QStringLiteral("levelling")));
    ASSERT_TRUE(store.save(record()));
    const QString path = *store.pathOf(ocid);
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.json"));
    write(elsewhere, "the player's other file");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(elsewhere, path));

    LevellingRecord more = record();
    more.days[day(17)] = DayEnd{284, 5};
    ASSERT_TRUE(store.save(more));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(store.load(ocid).days, more.days);
    EXPECT_EQ(contents(elsewhere), QByteArray("the player's other file")) << "nothing written through the link";
    EXPECT_TRUE(QFileInfo(path + QStringLiteral(".set-aside")).isSymLink());
}

TEST(LevellingStore, OnlyOneFileIsEverSetAside)
{
    QTemporaryDir dir;
    LevellingStore store(dir.path());
    const QString path = *store.pathOf(ocid);
    for (int i = 0; i < 3; ++i) {
        write(path, "damaged " + QByteArray::number(i));
        store.load(ocid);
    }
    EXPECT_EQ(contents(path + QStringLiteral(".set-aside")), QByteArray("damaged 2"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
}

} // namespace
