/*
 * Makes the test file, times its upload by two routes and times the MD5 work on its own. writeFile
 * and aimAt come first: the transfers need the file, and plainPut reads the CA path back from the
 * environment that aimAt sets. Both transfers hand their blocking call to measured, which takes
 * the time, CPU and memory figures around it. Setup, cleanup and result checks stay outside that
 * call, so they don't count.
 */
#include "storagebench.h"

#include "benchmeasure.h"
#include "benchservice.h"
#include "qiniuupload.h"

#include <QFile>

#include <curl/curl.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace storagebench {
namespace {

constexpr qint64 mib = 1024 * 1024;

// The resident peak starts again from the resident size now.
void resetPeak()
{
    // Linux takes "5" written here as a request to set the process's peak resident size back to
    // its current size.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
        benchservice::fail("cannot reset the resident peak");
}

template <typename Run>
Transfer measured(Run run)
{
    // Without the reset, a higher peak from an earlier transfer would show up in this one's
    // figure. The clocks are read last, so the reset isn't timed.
    resetPeak();
    const qint64 startResident = benchmeasure::residentBytes();
    const double start = benchmeasure::clockMs(CLOCK_MONOTONIC);
    const double startCpu = benchmeasure::processCpuMs();
    run();
    return {(benchmeasure::clockMs(CLOCK_MONOTONIC) - start) / 1000, (benchmeasure::processCpuMs() - startCpu) / 1000,
            double(benchmeasure::peakResidentBytes() - startResident) / mib};
}

size_t readFile(char* buffer, size_t size, size_t count, void* file)
{
    // An element size of 1 makes fread return bytes, the unit libcurl expects; 0 at the end of the
    // file ends the body.
    return std::fread(buffer, 1, size * count, static_cast<FILE*>(file));
}

size_t ignoreReply(char*, size_t size, size_t count, void*)
{
    // Any other count would make libcurl abort the transfer. Without this callback the reply would
    // go to stdout, among the printed results.
    return size * count;
}

} // namespace

void writeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        benchservice::fail("cannot write the file");
    QByteArray piece(int(mib), Qt::Uninitialized);
    quint32 seed = 12345;
    for (char& c : piece)
        c = char((seed = seed * 1664525u + 1013904223u) >> 24);
    // Each piece starts with its own offset, which makes otherwise equal pieces differ. The last
    // write is cut to fit: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
    for (qint64 at = 0; at < size; at += mib) {
        std::memcpy(piece.data(), &at, sizeof at);
        if (file.write(piece.constData(), qMin(mib, size - at)) < 0)
            benchservice::fail("cannot write the file");
    }
}

void aimAt(const QString& regionUrl, const QString& caFile)
{
    qputenv("ORVANTA_STORAGE_REGION_URL", regionUrl.toUtf8());
    qputenv("ORVANTA_CA_FILE", QFile::encodeName(caFile));
}

Transfer plainPut(const QString& regionUrl, const QString& token, const QString& path)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        benchservice::fail("cannot open the file");
    CURL* curl = curl_easy_init();
    const QByteArray url = (regionUrl + QStringLiteral("/storage/v1/put")).toUtf8();
    const QByteArray ca = qgetenv("ORVANTA_CA_FILE");
    const QByteArray authorization = "Authorization: UpToken " + token.toUtf8();
    curl_slist* headers = curl_slist_append(nullptr, authorization.constData());
    // An empty value removes libcurl's own Expect header, so the upload never waits for a 100
    // Continue reply.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readFile);
    curl_easy_setopt(curl, CURLOPT_READDATA, file);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(QFile(path).size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ignoreReply);
    long status = 0;
    CURLcode code = CURLE_OK;
    const Transfer transfer = measured([&] { code = curl_easy_perform(curl); });
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    std::fclose(file);
    // libcurl returns CURLE_OK for an HTTP error reply too, so the status needs its own check.
    if (code != CURLE_OK || status != 200)
        benchservice::fail("the plain PUT failed");
    return transfer;
}

Transfer kitPut(const QString& token, const QString& path)
{
    bool uploaded = false;
    const std::atomic<bool> neverStopped{false};
    const Transfer transfer = measured([&] {
        uploaded = qiniuUploadFile(token.toUtf8().constData(), "bench-upload.bin", path.toUtf8().constData(), {},
                                   neverStopped);
    });
    if (!uploaded)
        benchservice::fail("the kit's put failed");
    return transfer;
}

double partHashingSeconds(const QString& path, qint64 partSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        benchservice::fail("cannot read the file");
    std::vector<char> part(static_cast<size_t>(partSize));
    double ms = 0;
    // The last part may be short, so only the bytes read are hashed. 1 GiB in 8 MiB parts gives
    // 128 digests.
    for (qint64 got; (got = file.read(part.data(), partSize)) > 0;) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        const double start = benchmeasure::clockMs(CLOCK_MONOTONIC);
        EVP_Digest(part.data(), size_t(got), digest, &length, EVP_md5(), nullptr);
        ms += benchmeasure::clockMs(CLOCK_MONOTONIC) - start;
    }
    return ms / 1000;
}

} // namespace storagebench
