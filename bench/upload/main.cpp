// Object storage: a 1 GiB file to the local upload host over TLS, through the kit (every part hashed, by the
// client and by the host) and as one streamed libcurl PUT of the same file to the same host. The service runs
// in a process of its own; on a machine whose cores are all busy the ratio follows the CPU both sides spend.
#include "benchservice.h"
#include "globals.h"
#include "httpapiclient.h"
#include "storagebench.h"
#include "uploadcalls.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    constexpr qint64 size = 1024LL * 1024 * 1024;
    QTemporaryDir dir;
    if (!dir.isValid())
        benchservice::fail("no temporary folder");
    qputenv("TMPDIR", QFile::encodeName(dir.path())); // the kit's records
    const QString path = dir.filePath(QStringLiteral("upload.bin"));
    storagebench::writeFile(path, size);

    benchservice::ServiceProcess service(0);
    storagebench::aimAt(service.regionUrl, service.caFile);
    // An upload token as the client gets one: the host takes no other.
    setServiceOrigin(service.baseUrl);
    setLoginToken(service.token);
    bool instant = false;
    QString token;
    double limitMiB = 0;
    QString message;
    if (!requestUploadToken(HttpApiClient::instance(), QStringLiteral("upload.bin"), QByteArray(), instant, token,
                            limitMiB, message))
        benchservice::fail("no upload token");
    const storagebench::Transfer plain = storagebench::plainPut(service.regionUrl, token, path);
    const storagebench::Transfer kit = storagebench::kitPut(token, path);
    const double hashing = storagebench::partHashingSeconds(path, 8 * 1024 * 1024);

    const double mb = double(size) / 1e6;
    std::printf("file: %.0f MB, over TLS to the local upload host\n", mb);
    std::printf("plain PUT: %.1f MB/s (%.2f s, client CPU %.2f s), peak %.1f MiB above the start\n",
                mb / plain.seconds, plain.seconds, plain.cpuSeconds, plain.peakMiB);
    std::printf("kit put:   %.1f MB/s (%.2f s, client CPU %.2f s)\n", mb / kit.seconds, kit.seconds, kit.cpuSeconds);
    std::printf("ratio kit/plain: %.2f (target >= 0.6)\n", plain.seconds / kit.seconds);
    std::printf("hashing the kit's parts on one thread: %.2f s (%.0f%% of the kit's time)\n", hashing,
                100 * hashing / kit.seconds);
    std::printf("kit peak memory above the start: %.1f MiB (target < 64 MB)\n", kit.peakMiB);
    return 0;
}
