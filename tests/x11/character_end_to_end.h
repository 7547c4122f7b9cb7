#pragma once

// One fixture for the program learning about the connected character end to end, from
// either source (the player's own NEXON Open API key, or a recommendation service): a
// private X server with a window manager, the stand-ins a test starts and reads the
// address of, the program started with its settings file and environment (both its
// channels kept), and the card on screen compared with renders of the states it should
// and should not be in.

#include "card_renders.h"
#include "xvfb_session.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>

class CharacterEndToEnd : public ::testing::Test {
protected:
    static constexpr QSize screenSize{1440, 900};
    // The card's place on a 1440x900 screen (see end_to_end_test.cpp).
    static inline const QRect defaultCard{1026, 390, 360, 120};
    static constexpr double maxDifference = 25.0;

    void SetUp() override
    {
        MAPLE_SKIP_WITHOUT_XVFB();
        ASSERT_TRUE(renders.ok());
        ASSERT_TRUE(files.isValid());
        x11 = std::make_unique<XvfbSession>(XvfbSession::Options{.screen = screenSize, .windowManager = true});
        ASSERT_TRUE(x11->ok()) << x11->error();
    }

    void TearDown() override { stopProgram(); }

    // Starts a program on the server and reads the first line it prints (its address).
    QProcess *startAnnounced(const QString &name, const QStringList &arguments, QByteArray &line)
    {
        QProcess *started = x11->start(XvfbSession::program(name), arguments);
        if (!started)
            return nullptr;
        QByteArray out;
        while (!out.contains('\n')) {
            if (!started->waitForReadyRead(15000))
                return nullptr;
            out += started->readAllStandardOutput();
        }
        line = out.left(out.indexOf('\n'));
        return started;
    }

    // The settings file the program reads, and values written to it before it starts.
    QString settingsPath() const
    {
        return QDir(x11->environment().value(QStringLiteral("XDG_CONFIG_HOME")))
            .filePath(QStringLiteral("maple-hunt/maple-hunt.conf"));
    }
    void writeSettings(const std::map<QString, QString> &values) const
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        for (const auto &[key, value] : values)
            settings.setValue(key, value);
    }

    // Starts maple-hunt on the server with the session's environment and `extra`, and
    // waits for its two windows.
    void startProgram(const std::map<QString, QString> &extra = {})
    {
        QProcessEnvironment environment = x11->environment();
        for (const auto &[name, value] : extra)
            environment.insert(name, value);
        program.setProcessEnvironment(environment);
        program.start(XvfbSession::program(QStringLiteral("maple-hunt")), {});
        ASSERT_TRUE(program.waitForStarted(15000));
        const std::optional<std::vector<std::uint32_t>> windows = x11->waitForWindows(QStringLiteral("maple-hunt"), 2);
        ASSERT_TRUE(windows) << x11->error();
        programWindows = *windows;
    }

    // Ends the program (when it runs) and returns what it printed on both channels.
    QByteArray stopProgram()
    {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(15000))
                program.kill();
            program.waitForFinished(5000);
            // The next program's windows are not taken for these.
            if (x11)
                x11->waitUntilUnmanaged(programWindows);
        }
        return program.readAllStandardOutput() + program.readAllStandardError();
    }

    QImage grab()
    {
        const QString file = files.filePath(QStringLiteral("card-%1.png").arg(++shots));
        QProcess tool;
        tool.setProcessEnvironment(x11->environment());
        tool.start(XvfbSession::program(QStringLiteral("maple-screenshot")),
                   {file, QString::number(defaultCard.x()), QString::number(defaultCard.y()),
                    QString::number(defaultCard.width()), QString::number(defaultCard.height())});
        if (!tool.waitForFinished(15000) || tool.exitCode() != 0)
            return {};
        lastShot = file;
        return QImage(file).convertToFormat(QImage::Format_ARGB32);
    }

    // Grabs the card until the closest of the candidates is `wanted` and close enough;
    // lastSeen names the closest of the last grab.
    bool waitForCard(const QString &wanted, const std::map<QString, QImage> &candidates,
                     std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        return XvfbSession::waitUntil(
            [&] {
                const QImage screen = grab();
                if (screen.isNull())
                    return false;
                const cardrenders::Nearest seen = cardrenders::nearest(screen, candidates);
                lastSeen = QStringLiteral("%1 (%2)").arg(seen.name).arg(seen.meanDifference, 0, 'f', 1);
                return seen.name == wanted && seen.meanDifference < maxDifference;
            },
            timeout);
    }

    cardrenders::Renders renders;
    QTemporaryDir files;
    std::unique_ptr<XvfbSession> x11;
    QProcess program;
    std::vector<std::uint32_t> programWindows;
    int shots = 0;
    QString lastShot;
    QString lastSeen;
};
