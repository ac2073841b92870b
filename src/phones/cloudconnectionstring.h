#pragma once

#include <QString>

#include <optional>

// "<instance code>,<control host>,<control port>,<session key>": the instance code begins with "VM",
// the host is not empty and the port is a decimal number from 1 to 65535.
struct CloudConnectionString {
    QString instanceCode;
    QString host;
    quint16 port = 0;
    QString sessionKey;

    static std::optional<CloudConnectionString> parse(const QString& text);
};
