#pragma once

#include "platform/app_settings.h"

#include <QTemporaryDir>

// A settings store of the test's own, in a file of a fresh temporary directory.
struct TestSettings {
    QString fileName() const { return directory.filePath(QStringLiteral("maple-hunt.conf")); }

    QTemporaryDir directory;
    platform::AppSettings settings{fileName()};
};
