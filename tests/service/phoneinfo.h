#pragma once

#include <QString>

// Where a simulated phone listens and the session key it accepts.
struct PhoneInfo {
    QString id;
    QString host;
    quint16 port = 0;
    QString key;

    // "<id>,<host>,<port>,<key>", as the service hands it to the client. Holds the key: never log it.
    QString connectionString() const;
};
