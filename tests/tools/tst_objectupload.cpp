// The upload routine and the storage kit against the test service's upload host over TLS.
#include "logcapture.h"
#include "qiniuupload.h"
#include "storagekit.h"
#include "testservice.h"
#include "uploadhost.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <future>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr qint64 mib = 1024 * 1024;
const QString goodToken = QStringLiteral("up-token-7f3a9c");

struct Stored {
    QString token;
    QString key;
    QString hash;
    qint64 size = 0;
};

// A file of `size` bytes: sparse (no byte written) or filled with a pattern that differs per MiB.
bool makeFile(const QString& path, qint64 size, bool sparse = true)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (sparse)
        return file.resize(size);
    for (qint64 at = 0; at < size; at += mib) {
        const QByteArray piece(int(qMin(mib, size - at)), char('a' + at / mib % 26));
        if (file.write(piece) != piece.size())
            return false;
    }
    return true;
}

// The hash the host must report: MD5 of the parts' MD5s in order, "-", the part count.
QString expectedHash(const QString& path, qint64 partSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash digests(QCryptographicHash::Md5);
    int count = 0;
    for (; !file.atEnd(); ++count)
        digests.addData(QCryptographicHash::hash(file.read(partSize), QCryptographicHash::Md5));
    return QString::fromLatin1(digests.result().toHex()) + QLatin1Char('-') + QString::number(count);
}

// The service journal's clock: µs since the epoch.
qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

pid_t kernelThreadId()
{
    return pid_t(syscall(SYS_gettid));
}

// Whether a thread of this process sits in a futex wait, as one parked on a lock does: a wait no request shows.
bool waitsOnALock(pid_t thread)
{
    QFile call(QStringLiteral("/proc/self/task/%1/syscall").arg(thread));
    if (thread == 0 || !call.open(QIODevice::ReadOnly))
        return false;
    bool isNumber = false;
    const long number = call.readAll().split(' ').value(0).toLong(&isNumber);
    return isNumber && number == SYS_futex;
}

} // namespace

class ObjectUploadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void partSizesFollowTheFileSize_data();
    void partSizesFollowTheFileSize();
    void progressReportsEachPart_data();
    void progressReportsEachPart();
    void readsBeyondFourGiB();
    void interruptedUploadResumesWithTheMissingParts();
    void changedFileStartsAfresh();
    void hostFaults_data();
    void hostFaults();
    void partsBeyondAFailedPartAreKept();
    void stopEndsAStalledPart();
    void stopAskedBeforeTheUploadHolds();
    void aSecondUploadWaitsForTheFirst();
    void chinesePathAndKey();
    void partsSpreadOverTheHostsThreads();
    void plainHttpIsRefused_data();
    void plainHttpIsRefused();

private:
    QString filePath(const QString& name) const { return m_files.filePath(name); }
    bool upload(const QString& path, const QString& key, const QString& token = goodToken,
                QList<qint64>* progress = nullptr, qint64 stopAt = -1);
    // The part numbers of the part requests, sorted: several parts are on their way at once.
    QList<int> partsSent() const;
    // The same, each part once: a part that a stopped upload abandoned on its way may reach the journal only
    // after the journal was cleared for the next upload.
    QList<int> partsSentAfterAStop() const;
    // The parts the record of the upload of `path` under `key` counts as done.
    QList<int> partsRecorded(const QString& path, const QString& key) const;
    // The parts of `count` not in `done`.
    static QList<int> partsMissing(int count, const QList<int>& done);
    QStringList records() const;
    Stored lastStored() const;

    TestService m_service;
    std::atomic<bool> m_cancel{false};
    QTemporaryDir m_files;
    QTemporaryDir m_temp; // the records' folder
    mutable QMutex m_storedMutex;
    QList<Stored> m_stored;
};

void ObjectUploadTest::initTestCase()
{
    qInstallMessageHandler(logcapture::handler);
    QVERIFY(m_files.isValid() && m_temp.isValid());
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    QVERIFY(m_service.start());
    qputenv("ORVANTA_STORAGE_REGION_URL", m_service.tlsBaseUrl().toUtf8());
    qputenv("ORVANTA_CA_FILE", QFile::encodeName(m_service.caFile()));
    m_service.uploadHost().setTokenCheck([](const QString& token) { return token == goodToken; });
    m_service.uploadHost().setStoredHook([this](const QString& token, const QString& key, const QString& hash,
                                                qint64 size) {
        QMutexLocker lock(&m_storedMutex);
        m_stored.append({token, key, hash, size});
    });
}

void ObjectUploadTest::init()
{
    m_cancel = false;
    m_service.clearRequests();
    logcapture::clear();
}

// The token travels in a header only and is never logged.
void ObjectUploadTest::cleanup()
{
    QCOMPARE(logcapture::count(goodToken), 0);
    for (const ServiceRequest& request : m_service.requests()) {
        QVERIFY2(!request.query.toString(QUrl::FullyDecoded).contains(goodToken), qPrintable(request.path));
        QVERIFY(!request.path.contains(goodToken));
    }
}

bool ObjectUploadTest::upload(const QString& path, const QString& key, const QString& token, QList<qint64>* progress,
                              qint64 stopAt)
{
    return qiniuUploadFile(token.toUtf8().constData(), key.toUtf8().constData(), path.toUtf8().constData(),
                           [this, progress, stopAt](qint64 sent, qint64, qint64) {
                               if (progress)
                                   progress->append(sent);
                               if (stopAt >= 0 && sent >= stopAt)
                                   m_cancel = true;
                           },
                           m_cancel);
}

QList<int> ObjectUploadTest::partsSent() const
{
    QList<int> parts = UploadHost::partNumbers(m_service.requests());
    std::sort(parts.begin(), parts.end());
    return parts;
}

QList<int> ObjectUploadTest::partsSentAfterAStop() const
{
    QList<int> parts = partsSent();
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    return parts;
}

QList<int> ObjectUploadTest::partsRecorded(const QString& path, const QString& key) const
{
    const std::string name = storagekit::recorderKey(goodToken.toStdString(), "v2", key.toStdString(),
                                                     QFile::encodeName(path).toStdString());
    QFile record(QDir(m_temp.path()).filePath(QString::fromStdString(name)));
    if (!record.open(QIODevice::ReadOnly))
        return {};
    QList<int> parts;
    for (const QByteArray& line : record.readAll().split('\n')) {
        if (line.startsWith("part "))
            parts.append(line.split(' ').value(1).toInt());
    }
    return parts;
}

QList<int> ObjectUploadTest::partsMissing(int count, const QList<int>& done)
{
    QList<int> missing;
    for (int part = 1; part <= count; ++part) {
        if (!done.contains(part))
            missing.append(part);
    }
    return missing;
}

QStringList ObjectUploadTest::records() const
{
    return QDir(m_temp.path()).entryList({QStringLiteral("storagekit-*")}, QDir::Files | QDir::Hidden);
}

Stored ObjectUploadTest::lastStored() const
{
    QMutexLocker lock(&m_storedMutex);
    return m_stored.value(m_stored.size() - 1);
}

void ObjectUploadTest::partSizesFollowTheFileSize_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("partSize");
    QTest::newRow("just under 10 MiB: 2 MiB parts") << qint64(10485759) << 2 * mib;
    QTest::newRow("10 MiB: 4 MiB parts") << qint64(10485760) << 4 * mib;
    QTest::newRow("100 MiB: 8 MiB parts") << qint64(104857600) << 8 * mib;
}

void ObjectUploadTest::partSizesFollowTheFileSize()
{
    QFETCH(qint64, size);
    QFETCH(qint64, partSize);
    const QString path = filePath(QStringLiteral("sized.bin"));
    QVERIFY(makeFile(path, size));
    QVERIFY(upload(path, QStringLiteral("sized.bin")));

    const QList<ServiceRequest> parts = m_service.requests(UploadHost::partPath);
    const qint64 count = (size + partSize - 1) / partSize;
    QCOMPARE(partsSent(), partsMissing(int(count), {}));
    for (const ServiceRequest& part : parts) {
        const int number = part.query.queryItemValue(QStringLiteral("part")).toInt();
        const qint64 length = number < count ? partSize : size - (count - 1) * partSize;
        QCOMPARE(part.header("Content-Length").toLongLong(), length);
        QVERIFY(part.body.isEmpty()); // the journal keeps the size, not the bytes
        QVERIFY(!part.header("Content-MD5").isEmpty());
    }
    QCOMPARE(lastStored().hash, expectedHash(path, partSize));
    QCOMPARE(lastStored().size, size);
    QCOMPARE(m_service.uploadHost().unfinishedUploads(), 0);
    QVERIFY(records().isEmpty());
}

void ObjectUploadTest::progressReportsEachPart_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QList<qint64>>("reported");
    QTest::newRow("5 MiB: start, 2, 4, 5 MiB, end") << 5 * mib << QList<qint64>{0, 2 * mib, 4 * mib, 5 * mib, 5 * mib};
    QTest::newRow("empty: nothing") << qint64(0) << QList<qint64>{};
}

void ObjectUploadTest::progressReportsEachPart()
{
    QFETCH(qint64, size);
    QFETCH(QList<qint64>, reported);
    const QString path = filePath(QStringLiteral("progress.bin"));
    QVERIFY(makeFile(path, size));
    QList<qint64> progress;
    QVERIFY(upload(path, QStringLiteral("progress.bin"), goodToken, &progress));
    QCOMPARE(progress, reported);
    QCOMPARE(lastStored().hash, expectedHash(path, 2 * mib));
}

void ObjectUploadTest::readsBeyondFourGiB()
{
    const QString path = filePath(QStringLiteral("large.bin"));
    const qint64 offset = 4LL * 1024 * mib + 3;
    QVERIFY(makeFile(path, offset + 16));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(offset) && file.write("marker") == 6);
    }
    storagekit::File* file = nullptr;
    QVERIFY(storagekit::fileOpen(QFile::encodeName(path).constData(), &file).ok());
    char buffer[8] = {};
    QCOMPARE(qiniuCancellableReadAt(file, buffer, 6, offset), int64_t(6));
    QCOMPARE(QByteArray(buffer, 6), QByteArray("marker"));
    QCOMPARE(qiniuCancellableReadAt(file, buffer, 8, offset + 16), int64_t(0));
    storagekit::fileClose(file);
}

void ObjectUploadTest::interruptedUploadResumesWithTheMissingParts()
{
    const QString path = filePath(QStringLiteral("resume.bin"));
    QVERIFY(makeFile(path, 7 * mib, false));
    // Part 3 is held by the host until the upload stops, so the stop always leaves a part to send.
    m_service.uploadHost().setPartFault(3, UploadHost::PartFault::Stall, 1);
    QVERIFY(!upload(path, QStringLiteral("resume.bin"), goodToken, nullptr, 2 * mib));
    m_service.uploadHost().setPartFault(3, UploadHost::PartFault::Stall, 0);
    // Stopped once part 1 was reported; parts on their way beside it may have gone up too.
    const QList<int> done = partsRecorded(path, QStringLiteral("resume.bin"));
    QVERIFY(done.contains(1));
    QVERIFY(!done.contains(3));

    // The record stays, for its owner only, and holds no token.
    const QStringList left = records();
    QCOMPARE(left.size(), 1);
    QFile record(QDir(m_temp.path()).filePath(left.first()));
    QCOMPARE(record.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFile::Permissions());
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QByteArray contents = record.readAll();
    QVERIFY(!contents.contains(goodToken.toUtf8()));
    QVERIFY(!left.first().contains(goodToken));

    m_cancel = false;
    m_service.clearRequests();
    QVERIFY(upload(path, QStringLiteral("resume.bin")));
    QCOMPARE(partsSentAfterAStop(), partsMissing(4, done));
    QCOMPARE(lastStored().hash, expectedHash(path, 2 * mib));
    QVERIFY(records().isEmpty());
}

void ObjectUploadTest::changedFileStartsAfresh()
{
    const QString path = filePath(QStringLiteral("changed.bin"));
    QVERIFY(makeFile(path, 5 * mib, false));
    QVERIFY(!upload(path, QStringLiteral("changed.bin"), goodToken, nullptr, 2 * mib));
    QVERIFY(makeFile(path, 5 * mib + 1, false));

    m_cancel = false;
    m_service.clearRequests();
    QVERIFY(upload(path, QStringLiteral("changed.bin")));
    QCOMPARE(partsSentAfterAStop(), (QList<int>{1, 2, 3}));
    QCOMPARE(m_service.requests(UploadHost::uploadsPath).size(), 1);
    QCOMPARE(lastStored().hash, expectedHash(path, 2 * mib));
}

void ObjectUploadTest::hostFaults_data()
{
    QTest::addColumn<int>("fault"); // -1: refused token, -2: a token that would break the header
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QList<int>>("sent");
    const int fail = int(UploadHost::PartFault::Fail);
    const int drop = int(UploadHost::PartFault::Drop);
    QTest::newRow("part 2 fails twice: third try") << fail << 2 << true << QList<int>{1, 2, 2, 2, 3};
    // Part 3 is on its way beside part 2.
    QTest::newRow("part 2 fails three times: upload fails") << fail << 3 << false << QList<int>{1, 2, 2, 2, 3};
    QTest::newRow("part 2 loses its connection once") << drop << 1 << true << QList<int>{1, 2, 2, 3};
    QTest::newRow("token refused") << -1 << 0 << false << QList<int>{};
    QTest::newRow("token with a line break: nothing sent") << -2 << 0 << false << QList<int>{};
}

void ObjectUploadTest::hostFaults()
{
    QFETCH(int, fault);
    QFETCH(int, times);
    QFETCH(bool, succeeds);
    QFETCH(QList<int>, sent);
    const QString path = filePath(QStringLiteral("faults.bin"));
    QVERIFY(makeFile(path, 5 * mib, false));
    UploadHost& host = m_service.uploadHost();
    if (fault < 0)
        host.setTokenRefused(true);
    else
        host.setPartFault(2, UploadHost::PartFault(fault), times);
    const QString token = fault == -2 ? goodToken + QStringLiteral("\r\nX-Injected: 1") : goodToken;
    const bool uploaded = upload(path, QStringLiteral("faults-%1.bin").arg(QTest::currentDataTag()), token);
    host.setTokenRefused(false);
    host.setPartFault(2, UploadHost::PartFault::Fail, 0);
    QCOMPARE(uploaded, succeeds);
    QCOMPARE(partsSent(), sent);
    if (succeeds)
        QCOMPARE(lastStored().hash, expectedHash(path, 2 * mib));
    if (fault == -2)
        QVERIFY(m_service.requests().isEmpty());
}

// Part 3 goes up beside part 2, which fails for good: the record keeps it, and the next upload sends part 2 only.
void ObjectUploadTest::partsBeyondAFailedPartAreKept()
{
    const QString path = filePath(QStringLiteral("beyond.bin"));
    QVERIFY(makeFile(path, 5 * mib, false));
    m_service.uploadHost().setPartFault(2, UploadHost::PartFault::Fail, 3);
    QVERIFY(!upload(path, QStringLiteral("beyond.bin")));
    QCOMPARE(partsRecorded(path, QStringLiteral("beyond.bin")), (QList<int>{1, 3}));
    m_service.clearRequests();
    QVERIFY(upload(path, QStringLiteral("beyond.bin")));
    QCOMPARE(partsSent(), QList<int>{2});
    QCOMPARE(lastStored().hash, expectedHash(path, 2 * mib));
}

void ObjectUploadTest::stopEndsAStalledPart()
{
    const QString path = filePath(QStringLiteral("stall.bin"));
    QVERIFY(makeFile(path, 5 * mib, false));
    m_service.uploadHost().setPartFault(2, UploadHost::PartFault::Stall, 1);
    // The part starts after this: had the stop not ended it, the kit's low-speed limit would have, later.
    QElapsedTimer sinceStart;
    sinceStart.start();
    auto running = std::async(std::launch::async, [&] { return upload(path, QStringLiteral("stall.bin")); });
    QTRY_VERIFY_WITH_TIMEOUT(partsSent().contains(2), 30000);
    m_cancel = true;
    QCOMPARE(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    QVERIFY(!running.get());
    QVERIFY2(sinceStart.elapsed() < storagekit::Client().lowSpeedSeconds * 1000,
             qPrintable(QString::number(sinceStart.elapsed())));

    const QList<int> done = partsRecorded(path, QStringLiteral("stall.bin"));
    QVERIFY(!done.contains(2));
    m_cancel = false;
    m_service.clearRequests();
    QVERIFY(upload(path, QStringLiteral("stall.bin")));
    QCOMPARE(partsSentAfterAStop(), partsMissing(3, done));
}

// The flag is the caller's: a stop asked before the upload begins holds. Nothing reaches the service or the
// upload host (no region lookup, no part), and no progress is reported.
void ObjectUploadTest::stopAskedBeforeTheUploadHolds()
{
    const QString path = filePath(QStringLiteral("stopped.bin"));
    QVERIFY(makeFile(path, 3 * mib));
    m_cancel = true;
    QList<qint64> progress;
    QVERIFY(!upload(path, QStringLiteral("stopped.bin"), goodToken, &progress));
    QCOMPARE(m_service.requests().size(), 0);
    QCOMPARE(progress, QList<qint64>());
}

// The host holds the first upload's completion; the second, begun meanwhile with a stop flag of its own,
// sends nothing until the first has ended, then completes.
void ObjectUploadTest::aSecondUploadWaitsForTheFirst()
{
    const QString first = filePath(QStringLiteral("first.bin"));
    const QString second = filePath(QStringLiteral("second.bin"));
    QVERIFY(makeFile(first, 3 * mib, false));
    QVERIFY(makeFile(second, mib, false));
    std::atomic<bool> secondCancel{false};
    std::atomic<pid_t> secondThread{0};
    std::future<bool> firstRun;
    std::future<bool> secondRun;
    // Declared after the runs: a failed check releases the first before they are waited for.
    const auto release = qScopeGuard([this] { m_service.releaseReplies(UploadHost::completePath); });
    m_service.holdReplies(UploadHost::completePath);
    firstRun = std::async(std::launch::async, [&] { return upload(first, QStringLiteral("first.bin")); });
    QTRY_COMPARE_WITH_TIMEOUT(m_service.requests(UploadHost::completePath).size(), 1, 30000);
    const qint64 firstCompleteUs = m_service.requests(UploadHost::completePath).first().timeUs;
    const int firstRequests = m_service.requests().size();
    secondRun = std::async(std::launch::async, [&] {
        secondThread = kernelThreadId();
        return qiniuUploadFile(goodToken.toUtf8().constData(), "second.bin", second.toUtf8().constData(), {},
                               secondCancel);
    });
    // The second parks on the upload's turn; one that went ahead would show by its first request.
    QTRY_VERIFY_WITH_TIMEOUT(waitsOnALock(secondThread) || m_service.requests().size() > firstRequests, 30000);
    QCOMPARE(m_service.requests().size(), firstRequests);
    const qint64 releasedUs = nowUs();
    m_service.releaseReplies(UploadHost::completePath);
    QVERIFY(firstRun.get());
    QVERIFY(secondRun.get());
    QCOMPARE(lastStored().key, QStringLiteral("second.bin"));
    QCOMPARE(lastStored().hash, expectedHash(second, 2 * mib));
    for (const ServiceRequest& request : m_service.requests()) {
        if (request.timeUs > firstCompleteUs)
            QVERIFY2(request.timeUs >= releasedUs, qPrintable(request.path));
    }
}

void ObjectUploadTest::chinesePathAndKey()
{
    QVERIFY(QDir(m_files.path()).mkpath(QStringLiteral("资料")));
    const QString path = filePath(QStringLiteral("资料/上传 文件.apk"));
    QVERIFY(makeFile(path, 3 * mib, false));
    const QString key = QStringLiteral("上传 文件 &=+%.apk");
    QVERIFY(upload(path, key));
    QCOMPARE(lastStored().key, key);
    QCOMPARE(lastStored().token, goodToken);
    QCOMPARE(lastStored().hash, expectedHash(path, 2 * mib));
}

// A host that serves its connections on threads of their own (the standalone service's upload port, which the
// upload benchmark measures) takes every part, and its threads end with the service.
void ObjectUploadTest::partsSpreadOverTheHostsThreads()
{
    const QString path = filePath(QStringLiteral("spread.bin"));
    QVERIFY(makeFile(path, 20 * mib)); // five parts of 4 MiB
    QMutex storedMutex; // the hook runs on the host's threads
    QString storedHash;
    TestService spread;
    QVERIFY(spread.start(0, 0, 3));
    const int uploadPort = QUrl(spread.uploadBaseUrl()).port();
    QVERIFY(uploadPort != QUrl(spread.tlsBaseUrl()).port());
    spread.uploadHost().setTokenCheck([](const QString& token) { return token == goodToken; });
    spread.uploadHost().setStoredHook([&](const QString&, const QString&, const QString& hash, qint64) {
        QMutexLocker lock(&storedMutex);
        storedHash = hash; // before the host's answer to the last call, so before the upload returns
    });
    // The lookup on the service's TLS port names the upload port; the service has a CA of its own.
    qputenv("ORVANTA_STORAGE_REGION_URL", spread.tlsBaseUrl().toUtf8());
    qputenv("ORVANTA_CA_FILE", QFile::encodeName(spread.caFile()));
    const bool uploaded = upload(path, QStringLiteral("spread.bin"));
    qputenv("ORVANTA_STORAGE_REGION_URL", m_service.tlsBaseUrl().toUtf8());
    qputenv("ORVANTA_CA_FILE", QFile::encodeName(m_service.caFile()));
    QVERIFY(uploaded);
    const QList<ServiceRequest> parts = spread.requests(UploadHost::partPath);
    QCOMPARE(parts.size(), 5);
    for (const ServiceRequest& part : parts)
        QVERIFY(part.header("Host").endsWith(':' + QByteArray::number(uploadPort)));
    QMutexLocker lock(&storedMutex);
    QCOMPARE(storedHash, expectedHash(path, 4 * mib));
    lock.unlock();
    QCOMPARE(spread.uploadHost().unfinishedUploads(), 0);
}

void ObjectUploadTest::plainHttpIsRefused_data()
{
    QTest::addColumn<bool>("httpRegion"); // else the region names an http upload host
    QTest::newRow("http region host") << true;
    QTest::newRow("http upload host") << false;
}

void ObjectUploadTest::plainHttpIsRefused()
{
    QFETCH(bool, httpRegion);
    const QString path = filePath(QStringLiteral("plain.bin"));
    QVERIFY(makeFile(path, mib));
    if (httpRegion)
        qputenv("ORVANTA_STORAGE_REGION_URL", m_service.baseUrl().toUtf8());
    else
        m_service.uploadHost().setAdvertisedHosts({m_service.baseUrl()});
    const bool uploaded = upload(path, QStringLiteral("plain.bin"));
    qputenv("ORVANTA_STORAGE_REGION_URL", m_service.tlsBaseUrl().toUtf8());
    m_service.uploadHost().setAdvertisedHosts({});
    QVERIFY(!uploaded);
    for (const ServiceRequest& request : m_service.requests())
        QVERIFY2(request.tls, qPrintable(request.path));
    QVERIFY(m_service.requests(UploadHost::uploadsPath).isEmpty());
}

QTEST_GUILESS_MAIN(ObjectUploadTest)
#include "tst_objectupload.moc"
