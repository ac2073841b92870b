#pragma once
// Starts a program that lives on by itself (the updater, the USB tutorial).

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Starts `program` with `arguments` and `environment` in a session of its own, not waited for; false when it
// could not be started. Unlike QProcess::startDetached, nothing allocates between the fork and the exec: a
// child forked while another thread held the allocator's lock (as sanitized builds allow) hung there, and so
// did the caller, waiting to hear that the program had started.
bool startDetachedProcess(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
