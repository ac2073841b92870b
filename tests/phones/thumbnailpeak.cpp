// Runs the screenshot cache of the process against the test service, whose image host serves the picture on
// standard input for every phone, with the tiles of several phones in sight at once; prints the most heap memory
// the process held at once while the cache ran (the service's copies too), and the milliseconds it ran, until
// every phone's picture was downloaded (twice when it is decoded) and the pictures expected were decoded
// (tests/common/picturepeak.h).
// "thumbnailpeak <phones> <decoded: 0 or 1>"

#include "globals.h"
#include "heappeak.h"
#include "pimagescache.h"
#include "servicescreenshots.h"
#include "testservice.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <limits>

namespace {

// Reads every phone's picture, as tiles in sight do on each repaint, until the downloads and decodes are done
// (a picture is downloaded twice, a refused one once),
// however long a busy machine takes (the test that runs this bounds it); false, with the reason on the
// standard error, when a picture was decoded more than once.
bool readUntilDone(PImagesCache* cache, const QStringList& phones, bool decoded)
{
    const quint64 downloads = quint64(phones.size()) * (decoded ? 2 : 1);
    const quint64 decodes = decoded ? quint64(phones.size()) : 0;
    const bool done = QTest::qWaitFor(
        [&] {
            QImage picture;
            for (const QString& phone : phones)
                cache->getImage(phone, picture);
            return cache->downloads() >= downloads && cache->decodes() >= decodes && cache->decodesRunning() == 0;
        },
        std::numeric_limits<int>::max());
    if (done && cache->decodes() == decodes)
        return true;
    std::fprintf(stderr, "thumbnailpeak: %llu decodes, %llu expected\n", static_cast<unsigned long long>(cache->decodes()),
                 static_cast<unsigned long long>(decodes));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const int count = args.value(0).toInt();
    QFile input;
    if (args.size() != 2 || count < 1 || !input.open(stdin, QIODevice::ReadOnly))
        return 2;
    const QByteArray bytes = input.readAll();
    TestService service;
    if (!service.start())
        return 2;
    qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
    setServiceOrigin(service.baseUrl());
    setLoginToken(service.validToken());
    service.screenshots().setServedBytes(bytes);
    service.screenshots().setHost(ServiceScreenshots::Host::Served);
    PImagesCache* cache = PImagesCache::instance();
    cache->setDeviceLookup([](const QString&) { return PImagesCache::DeviceStatus::Listed; });
    cache->setImageSize(405, 720);
    QStringList phones;
    for (int i = 1; i <= count; ++i) {
        phones << QStringLiteral("P%1").arg(i);
        cache->add(phones.last());
    }
    bool done = false;
    const int printed = heappeak::printPeakOf([&] {
        cache->start(20);
        done = readUntilDone(cache, phones, args.at(1) == QLatin1String("1"));
        cache->stop();
    });
    cache->setDeviceLookup({});
    return done ? printed : 4;
}
