#pragma once

#include <QString>

// Synchronous form POST through Qt's network stack (no proxy) on a local event loop. Returns whatever body
// arrived within `timeoutMs` as UTF-8 (empty after a time-out or a failure). Build `body` with formbody.h.
QString postForm(const QString& url, const QByteArray& body, int timeoutMs);
