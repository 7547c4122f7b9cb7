#pragma once

#include <QString>

// One recommended hunting ground as the card shows it.
struct Entry {
    QString region; // the region the ground lies in
    QString name; // the map's name
    QString note; // shown when force is 0 or less
    qint64 force = 0; // the Force the ground requires; shown when greater than 0

    friend bool operator==(const Entry &, const Entry &) = default;
};
