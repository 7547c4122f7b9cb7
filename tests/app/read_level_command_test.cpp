#include "hud_render.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct CommandResult {
    int exitCode = -1;
    QString out;
    QString err;
    QByteArray outBytes;
    QByteArray errBytes;
};

CommandResult readLevels(const QStringList &files)
{
    QProcess process;
    process.start(QStringLiteral(MAPLE_HUNT_BIN_DIR "/maple-hunt"),
                  QStringList{QStringLiteral("--read-level")} + files);
    CommandResult run;
    // A whole screenshot is searched tile by tile: seconds under the sanitizers on a busy
    // machine, so most of the time the test runner gives a test (300 s) is left for it.
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "maple-hunt --read-level did not finish";
        return run;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

QImage toQImage(const HudImage &image)
{
    return QImage(image.rgba.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888).copy();
}

class ReadLevelCommand : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Saves a rendered window of 1280 × 720 showing `level` (0: no level display).
    QString save(const QString &name, std::int64_t level, const char *format, int quality = -1)
    {
        HudOptions options;
        options.width = 1280;
        options.height = 720;
        options.x = 16;
        options.seed = static_cast<std::uint64_t>(level) + 1;
        const HudImage image = level > 0 ? renderHud(level, options) : renderScene(options);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(toQImage(image).save(path, format, quality)) << path.toStdString();
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(ReadLevelCommand, PrintsOneLinePerImage)
{
    // Names are printed as they are, placeholder-like text included.
    const QString png = save(QStringLiteral("window %1.png"), 275, "PNG");
    const QString jpeg = save(QStringLiteral("window.jpg"), 42, "JPEG", 95);
    const QString empty = save(QStringLiteral("no level %2.png"), 0, "PNG");

    const CommandResult run = readLevels({png, jpeg, empty});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.toStdString(), (png + " 275\n" + jpeg + " 42\n" + empty + " 0\n").toStdString());
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

// A character's first levels: one digit after "Lv.", read like the others.
TEST_F(ReadLevelCommand, ReadsTheOneDigitLevels)
{
    QStringList files;
    QString expected;
    for (const int level : {1, 5, 9}) {
        files << save(QStringLiteral("lv%1.png").arg(level), level, "PNG");
        expected += files.back() + QStringLiteral(" %1\n").arg(level);
    }
    const CommandResult run = readLevels(files);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, expected);
}

// An ordinary full-screen screenshot: the game window away from the corner.
TEST_F(ReadLevelCommand, ReadsAWholeScreenScreenshot)
{
    HudOptions options;
    options.width = 1280;
    options.height = 720;
    options.seed = 9;
    QImage shot(3840, 2160, QImage::Format_RGB32);
    shot.fill(QColor(40, 70, 110));
    QPainter painter(&shot);
    painter.fillRect(QRect(0, 2120, 3840, 40), QColor(235, 235, 240));
    painter.drawImage(QPoint(1500, 700), toQImage(renderHud(275, options)));
    painter.end();
    const QString path = dir.filePath(QStringLiteral("screen.png"));
    ASSERT_TRUE(shot.save(path, "PNG"));

    const CommandResult run = readLevels({path});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, path + QStringLiteral(" 275\n"));
}

TEST_F(ReadLevelCommand, UnreadableFilesAreReportedAndTheOthersStillRead)
{
    const QString png = save(QStringLiteral("a.png"), 187, "PNG");
    const QString missing = dir.filePath(QStringLiteral("missing.png"));
    const QString notImage = dir.filePath(QStringLiteral("notes.png"));
    {
        QFile file(notImage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Lv. 200, honestly\n");
    }
    const QString bitmap = dir.filePath(QStringLiteral("window.bmp"));
    ASSERT_TRUE(toQImage(renderHud(150)).save(bitmap, "BMP"));
    const QString jpeg = save(QStringLiteral("b.jpeg"), 300, "JPEG", 90);

    const CommandResult run = readLevels({missing, png, notImage, bitmap, jpeg});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, png + " 187\n" + jpeg + " 300\n");
    const QStringList errors = run.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(errors.size(), 3) << run.err.toStdString();
    const QStringList unreadable{missing, notImage, bitmap};
    for (int i = 0; i < 3; ++i) {
        const QString prefix = "maple-hunt: cannot read " + unreadable[i] + ": ";
        EXPECT_TRUE(errors[i].startsWith(prefix)) << errors[i].toStdString();
        EXPECT_GT(errors[i].size(), prefix.size()) << "no reason given: " << errors[i].toStdString();
    }
}

TEST_F(ReadLevelCommand, NoFilesIsAUsageError)
{
    const CommandResult run = readLevels({});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("--read-level")) << run.err.toStdString();
}

} // namespace

namespace {

// Runs maple-hunt with argument bytes exactly as given (QProcess would encode them as
// UTF-8), through the shell's printf: each argument is a printf format.
CommandResult readLevelsRaw(const QString &directory, const QList<QByteArray> &printfArguments)
{
    QProcess process;
    QByteArray wrapped = "cd \"$1\" || exit 99; prog=\"$2\"; set --;";
    for (const QByteArray &argument : printfArguments)
        wrapped += " a=\"$(printf -- '" + argument + "_')\"; set -- \"$@\" \"${a%_}\";";
    wrapped += " exec \"$prog\" --read-level \"$@\"";
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QString::fromLatin1(wrapped), QStringLiteral("sh"), directory,
                   QStringLiteral(MAPLE_HUNT_BIN_DIR "/maple-hunt")});
    CommandResult run;
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "maple-hunt --read-level did not finish";
        return run;
    }
    run.exitCode = process.exitCode();
    run.outBytes = process.readAllStandardOutput();
    run.errBytes = process.readAllStandardError();
    return run;
}

} // namespace

TEST_F(ReadLevelCommand, NamesAreTheSystemsBytesAndPrintOnOneLine)
{
    const QImage image = toQImage(renderHud(275, [] {
        HudOptions options;
        options.width = 1280;
        options.height = 720;
        options.x = 16;
        options.seed = 276;
        return options;
    }()));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "PNG"));
    }
    const QByteArray base = QFile::encodeName(dir.path()) + '/';
    const QByteArray names[] = {
        "\xB7\xB9\xBA\xA7.png", // "레벨" in CP949, not valid UTF-8
        "line\nbreak.png", // a newline inside the name
        "-dash.png", // looks like an option
        "--smoke", // is an option's name
        "back\\slash\ttab.png", // a backslash and a tab
    };
    for (const QByteArray &name : names) {
        const int fd = ::open((base + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0) << name.toHex().constData();
        ASSERT_EQ(::write(fd, png.constData(), size_t(png.size())), png.size());
        ::close(fd);
    }

    const CommandResult run = readLevelsRaw(
        dir.path(),
        {"--", "\\267\\271\\272\\247.png", "line\\nbreak.png", "-dash.png", "--smoke", "back\\\\slash\\ttab.png"});
    EXPECT_EQ(run.exitCode, 0) << run.errBytes.constData();
    EXPECT_EQ(run.outBytes,
              QByteArray("\xB7\xB9\xBA\xA7.png 275\n"
                         "line\\nbreak.png 275\n"
                         "-dash.png 275\n"
                         "--smoke 275\n"
                         "back\\\\slash\\ttab.png 275\n"));
    EXPECT_TRUE(run.errBytes.isEmpty()) << run.errBytes.constData();
}

TEST_F(ReadLevelCommand, AFifoOrADirectoryGetsItsOwnMessageAtOnce)
{
    const QString png = save(QStringLiteral("a.png"), 187, "PNG");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.png"))).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.png")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("bad\x01pipe"))).constData(), 0600), 0);

    const CommandResult run
        = readLevelsRaw(dir.path(), {"pipe.png", "folder.png", "a.png", "bad\\001pipe", "missing.png"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.outBytes, QByteArray("a.png 187\n"));
    EXPECT_EQ(run.errBytes,
              QByteArray("maple-hunt: cannot read pipe.png: not a regular file (a FIFO)\n"
                         "maple-hunt: cannot read folder.png: is a directory\n"
                         "maple-hunt: cannot read bad\\x01pipe: not a regular file (a FIFO)\n"
                         "maple-hunt: cannot read missing.png: No such file or directory\n"));
    Q_UNUSED(png);
}

TEST_F(ReadLevelCommand, AnUnknownOptionIsAUsageErrorAndDoubleDashEndsOptions)
{
    save(QStringLiteral("-x.png"), 42, "PNG");
    const CommandResult refused = readLevelsRaw(dir.path(), {"-x.png"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.outBytes.isEmpty());
    EXPECT_TRUE(refused.errBytes.contains("unknown option")) << refused.errBytes.constData();

    const CommandResult read = readLevelsRaw(dir.path(), {"--", "-x.png"});
    EXPECT_EQ(read.exitCode, 0) << read.errBytes.constData();
    EXPECT_EQ(read.outBytes, QByteArray("-x.png 42\n"));
}
