#pragma once
// A port of 127.0.0.1 free at the moment of asking, for servers whose interface takes a fixed port.

#include <QTcpServer>

inline quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}
