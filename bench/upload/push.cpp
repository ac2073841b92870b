// The push phase of one transfer job: 200 devices (rows without phones) x 3 files the service already holds
// (instant uploads, so only the push phase counts), against an in-process test service whose tasks end at
// their first poll. Printed: the time from the first push request to Done, the part of it above the Part's
// one-second wait before each file's first poll, the time from the last poll request to Done, the
// requests sent, and the longest stall of the GUI thread (a 1 ms timer's largest lateness).
// Targets: push start to Done under 1.5 s; GUI-thread stall under 50 ms.
//
// Run under X11 or Xvfb with scripts/env.sh sourced: bench_upload_push

#include "benchmeasure.h"
#include "globals.h"
#include "serviceuploads.h"
#include "servicedevices.h"
#include "testservice.h"
#include "uploaddevs.h"
#include "uploadphones.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int deviceCount = 200;
constexpr int fileCount = 3;
constexpr int runLimitMs = 60000;

using benchmeasure::fail;

QStringList heldFiles(TestService& service, const QTemporaryDir& folder)
{
    QStringList paths;
    for (int i = 0; i < fileCount; ++i) {
        const QString path = folder.filePath(QStringLiteral("file%1.apk").arg(i));
        QFile file(path);
        const QByteArray text = QByteArray("bench file ") + QByteArray::number(i);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            fail("cannot write a file");
        service.uploads().markStored(uploadName(path), QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
        paths << path;
    }
    return paths;
}

// The GUI thread's longest lateness against a 1 ms timer, while it runs.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, [this] {
            if (last.isValid())
                longestMs = qMax(longestMs, double(last.nsecsElapsed()) / 1e6 - 1);
            last.start();
        });
        timer.start(1);
    }
    double longestMs = 0;

private:
    QTimer timer;
    QElapsedTimer last;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    QTemporaryDir folder;
    if (!folder.isValid() || !QDir::setCurrent(folder.path()))
        fail("no temporary folder");
    TestService service;
    if (!service.start())
        fail("the test service did not start");
    setServiceOrigin(service.baseUrl());
    setLoginToken(service.validToken());
    service.uploads().setPollsUntilDone(0);
    const QStringList files = heldFiles(service, folder);
    UploadPhones phones;
    const QStringList ids = phones.addSelected(deviceCount);
    for (int i = 0; i < ids.size(); ++i)
        service.devices().addRow(QJsonObject{{"DevicesID", ids[i]}, {"OrdinalNumber", i + 1}});

    auto* dialog = new UploadDevs;
    dialog->setType(UpType(0), files);
    dialog->show();
    app.processEvents();
    StallMeter stall;
    QElapsedTimer clock;
    clock.start();
    dialog->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    while (dialog->workState() != Done) {
        if (clock.elapsed() > runLimitMs || dialog->workState() == Failed)
            fail("the run did not end in Done");
        app.processEvents(QEventLoop::WaitForMoreEvents, 1);
    }
    const qint64 doneUs = benchmeasure::nowUs();
    const double longestStallMs = stall.longestMs;

    const QList<ServiceRequest> pushes = service.requests(QStringLiteral("/api/upload/v2/UploadToMobile"));
    const QList<ServiceRequest> polls = service.requests(QStringLiteral("/api/upload/GetTaskInfo"));
    const QList<ServiceRequest> tokens = service.requests(QStringLiteral("/api/upload/v2/GetUploadToken"));
    if (pushes.isEmpty() || polls.isEmpty())
        fail("no push requests");
    const double pushToDoneMs = double(doneUs - pushes.first().timeUs) / 1000;
    const double lastAnswerToDoneMs = double(doneUs - polls.last().timeUs) / 1000;
    std::printf("devices %d, files %d (instant uploads)\n", deviceCount, fileCount);
    std::printf("push start to Done: %.0f ms (target < 1500 ms)\n", pushToDoneMs);
    std::printf("  above the %d one-second waits before each file's first poll: %.0f ms\n", fileCount,
                pushToDoneMs - fileCount * 1000.0);
    std::printf("  last poll request to Done: %.1f ms\n", lastAnswerToDoneMs);
    std::printf("requests: %d token, %d push, %d poll\n", int(tokens.size()), int(pushes.size()), int(polls.size()));
    std::printf("longest GUI-thread stall: %.1f ms (target < 50 ms)\n", longestStallMs);
    delete dialog;
    if (!UploadDevs::stopAllJobs(10000))
        fail("tasks still running");
    return 0;
}
