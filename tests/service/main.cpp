// Runs the test service on its own so scripts and manual runs of the client can talk to it.
#include "phonefarm.h"
#include "releaseroutes.h"
#include "serviceaccount.h"
#include "servicedevices.h"
#include "servicescreenshots.h"
#include "testservice.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Each phone has a thread of its own.
constexpr int maxPhones = 1000;
// Rows without phones cost only their place in the list.
constexpr int maxDevices = 100000;

// Global because a signal handler gets no context argument. The handler writes to the first end
// and the event loop watches the second.
int signalPipe[2] = {-1, -1};

// Restricted to write(), which may be called from a signal handler; Qt calls, allocation and locks
// may not. The result is kept in an unused variable because nothing could be done about a failure
// here.
void onQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

// Signals only write a byte; the event loop quits when it reads it.
bool quitOnSignals(QGuiApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return false;
    // The socket pair and its notifier exist before the handlers are installed, so a signal never
    // finds the descriptors at -1. A byte written before the event loop runs stays in the socket
    // and ends the loop as soon as it starts.
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QGuiApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are resumed where the system allows it, so code
    // elsewhere in the process sees fewer EINTR failures.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

bool portOption(const QCommandLineParser& parser, const QCommandLineOption& option, quint16* port)
{
    // Stays true for an option that was not given, which leaves port 0 and lets the system pick a
    // free one. toUShort() clears it for text that is no number and for values above 65535.
    bool ok = true;
    *port = parser.isSet(option) ? parser.value(option).toUShort(&ok) : 0;
    return ok;
}

// Phones "VM000001", "VM000002", ..., each with a row "云手机 N" in the device list; prints where each listens
// and its device id (keys and server tokens stay out of the output).
bool addPhones(TestService& service, int count, int fps, bool refusing, QTextStream& out)
{
    for (int i = 1; i <= count; ++i) {
        // Padded with zeros to six digits: 12 becomes "VM000012".
        const QString id = QStringLiteral("VM%1").arg(i, 6, 10, QLatin1Char('0'));
        // An empty result means the phone could not be added. The first failure ends the loop, and
        // main() then exits with an error instead of running with fewer phones than asked for.
        if (service.phones().addPhone(id, QSize(720, 1280), fps).isEmpty())
            return false;
        if (refusing)
            service.phones().setFault(id, PhoneFarm::Fault::RefuseKey);
        const QString deviceId = service.devices().addPhoneDevice(id, QStringLiteral("云手机 %1").arg(i), i);
        if (deviceId.isEmpty())
            return false;
        // The port is read back from the farm, since it is not chosen here.
        out << "phone " << id << ' ' << service.phones().phone(id).port << " device " << deviceId << '\n';
    }
    return true;
}

// Lines on standard input ask for figures benchmarks measure: "frames" is answered with "frames N", the
// frames all phones have sent so far; "journal <phone id> <kind>" with one line "input <µs> <values...>" per
// input of that kind the phone received, then "end"; "clear <phone id>" empties its journal, answered "cleared".
void answerQuestions(QGuiApplication& app, TestService& service)
{
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    // Shared with the handler below, whose copy keeps the buffer alive between calls after this
    // function has returned.
    auto pending = std::make_shared<QByteArray>(); // a partly read line
    QObject::connect(input, &QSocketNotifier::activated, &app, [input, pending, &service] {
        char chunk[4096];
        // A plain read() takes what is there, up to 4096 bytes, and does not wait for a full line
        // or a full buffer, which would block the event loop and with it the service.
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // At the end of input the descriptor stays readable, so an enabled notifier would fire
        // again and again. The service itself keeps running without its standard input.
        if (got <= 0) {
            input->setEnabled(false); // closed: nothing more to answer
            return;
        }
        pending->append(chunk, int(got));
        QTextStream out(stdout);
        // One read may bring several lines or part of one: "frames\njour" answers the first and
        // keeps "jour" until its rest arrives.
        for (int end = pending->indexOf('\n'); end >= 0; end = pending->indexOf('\n')) {
            // split() returns at least one element even for a blank line, so first() is valid. An
            // unknown command, or one with the wrong number of words, gets no answer.
            const QList<QByteArray> words = pending->left(end).trimmed().split(' ');
            pending->remove(0, end + 1);
            const QByteArray& command = words.first();
            if (command == "frames") {
                out << "frames " << service.phones().framesSent() << '\n';
            } else if (command == "journal" && words.size() == 3) {
                const QString id = QString::fromUtf8(words[1]);
                for (const PhoneInput& entry : service.phones().journal(id, QString::fromUtf8(words[2]))) {
                    out << "input " << entry.timeUs;
                    for (const QVariant& value : entry.values)
                        out << ' ' << value.toString();
                    out << '\n';
                }
                // Written even when no input matched, so a reader can wait for this line in every
                // case.
                out << "end\n";
            } else if (command == "clear" && words.size() == 2) {
                service.phones().clearJournal(QString::fromUtf8(words[1]));
                out << "cleared\n";
            }
        }
        // A script that waits for the answer before asking again must not find it stuck in a
        // buffer.
        out.flush();
    });
}

// Reads the whole archive into memory and hands it over, so the file is not needed afterwards.
// Returns false, with nothing published, when it cannot be opened.
bool publishRelease(TestService& service, const QString& fileName)
{
    QFile archive(fileName);
    if (!archive.open(QIODevice::ReadOnly))
        return false;
    service.publishRelease(archive.readAll());
    return true;
}

bool serveScreenshot(TestService& service, const QString& fileName)
{
    QFile picture(fileName);
    if (!picture.open(QIODevice::ReadOnly))
        return false;
    // The bytes are set before the host is switched to serving them.
    service.screenshots().setServedBytes(picture.readAll());
    service.screenshots().setHost(ServiceScreenshots::Host::Served);
    return true;
}

// The image host's validators by their option name; false for an unknown one.
bool setValidators(TestService& service, const QString& name)
{
    using Validators = ServiceScreenshots::Validators;
    static const QHash<QString, Validators> byName{{QStringLiteral("etag"), Validators::StableEtag},
                                                   {QStringLiteral("none"), Validators::None},
                                                   {QStringLiteral("changing-etag"), Validators::ChangingEtag},
                                                   {QStringLiteral("last-modified"), Validators::LastModified},
                                                   {QStringLiteral("shared-etag"), Validators::SharedEtag}};
    // The lookup is exact, so "ETag" is unknown; the service is left as it was in that case.
    const auto validators = byName.constFind(name);
    if (validators == byName.constEnd())
        return false;
    service.screenshots().setValidators(*validators);
    return true;
}

// Over TLS, as the updater is pointed at the release.
void printReleases(const TestService& service, QTextStream& out)
{
    for (const QString& path : ReleaseRoutes::paths())
        out << "release " << service.tlsBaseUrl() << path << '\n';
}

} // namespace

// Returns 2 for an unusable option value or file and 1 when the service or its phones cannot
// start. Number options are checked before the service is created, and files are loaded before it
// listens, so a bad command line fails early.
int main(int argc, char* argv[])
{
    // The phones draw text, which needs a QGuiApplication; the service shows no window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen while this object is constructed, so the variable has to be set
    // before it.
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for every server the client talks to."));
    parser.addHelpOption();
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("HTTP port (0: free)."), QStringLiteral("N"));
    const QCommandLineOption tlsPortOpt(QStringLiteral("tls-port"), QStringLiteral("HTTPS port (0: free)."), QStringLiteral("N"));
    const QCommandLineOption tokenOpt(QStringLiteral("token"), QStringLiteral("Valid login token."), QStringLiteral("T"));
    const QCommandLineOption phonesOpt(QStringLiteral("phones"), QStringLiteral("Simulated phones to start (at most 1000)."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption fpsOpt(QStringLiteral("fps"), QStringLiteral("Frames per second of each phone (1 to 120)."), QStringLiteral("N"), QStringLiteral("30"));
    const QCommandLineOption releaseOpt(QStringLiteral("release"), QStringLiteral("Release archive for the updater, served under /release/."), QStringLiteral("FILE"));
    const QCommandLineOption announceOpt(QStringLiteral("announce-version"), QStringLiteral("Client version \"/api/SoftwareInfo\" reports as the latest (30254: the client's own); its archive is the release's."), QStringLiteral("N"));
    const QCommandLineOption devicesOpt(QStringLiteral("devices"), QStringLiteral("Devices the account has in all (at least the phones; those beyond them have no phone behind them)."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption expiringOpt(QStringLiteral("expiring-days"), QStringLiteral("The first device expires this many days from now (0 to 30; the others in 30)."), QStringLiteral("D"));
    const QCommandLineOption noticeOpt(QStringLiteral("announcement"), QStringLiteral("Announcement the user information carries, under the title \"系统公告\"."), QStringLiteral("TEXT"));
    // Has no value name, unlike the options around it, which makes it a plain switch.
    const QCommandLineOption refusingOpt(QStringLiteral("refusing-phones"), QStringLiteral("The phones refuse every stream key: their tiles wait for their stream and show screenshots."));
    const QCommandLineOption screenshotOpt(QStringLiteral("screenshot"), QStringLiteral("Picture the image host serves as every device's screenshot."), QStringLiteral("FILE"));
    const QCommandLineOption validatorsOpt(QStringLiteral("validators"), QStringLiteral("How the image host names its pictures: etag (of the bytes), none, changing-etag (another on every answer), last-modified (only), shared-etag (one for all)."), QStringLiteral("KIND"), QStringLiteral("etag"));
    parser.addOptions({portOpt, tlsPortOpt, tokenOpt, phonesOpt, fpsOpt, releaseOpt, announceOpt, devicesOpt, expiringOpt,
                       noticeOpt, screenshotOpt, refusingOpt, validatorsOpt});
    // Ends the process itself after printing the help or on an unknown option.
    parser.process(app);

    quint16 port = 0;
    quint16 tlsPort = 0;
    QTextStream err(stderr);
    if (!portOption(parser, portOpt, &port) || !portOption(parser, tlsPortOpt, &tlsPort)) {
        err << "invalid port\n";
        return 2;
    }
    bool phoneCountOk = false;
    // An option that was not given yields its default text "0", which passes the check; only text
    // that is no number clears the flag.
    const int phoneCount = parser.value(phonesOpt).toInt(&phoneCountOk);
    if (!phoneCountOk || phoneCount < 0 || phoneCount > maxPhones) {
        err << "invalid phone count\n";
        return 2;
    }
    bool fpsOk = false;
    const int fps = parser.value(fpsOpt).toInt(&fpsOk);
    if (!fpsOk || fps < 1 || fps > 120) {
        err << "invalid frame rate\n";
        return 2;
    }
    bool devicesOk = false;
    const int deviceCount = parser.value(devicesOpt).toInt(&devicesOk);
    if (!devicesOk || deviceCount < 0 || deviceCount > maxDevices) {
        err << "invalid device count\n";
        return 2;
    }
    bool expiringOk = true;
    // The option has no default, so -1 stands for "not given" and has to pass the range check
    // below. The expiry is then left alone.
    const int expiringDays = parser.isSet(expiringOpt) ? parser.value(expiringOpt).toInt(&expiringOk) : -1;
    if (!expiringOk || expiringDays < -1 || expiringDays > 30) {
        err << "invalid expiry days\n";
        return 2;
    }
    // Declared after the application object and so destroyed before it: the phones need a
    // QGuiApplication for as long as they exist.
    TestService service;
    // Everything up to start() is set up before the service listens, so even the first request
    // sees it.
    if (parser.isSet(noticeOpt))
        service.account().setAnnouncement(QStringLiteral("系统公告"), parser.value(noticeOpt));
    if (parser.isSet(tokenOpt))
        service.setValidToken(parser.value(tokenOpt));
    if (parser.isSet(announceOpt))
        service.announceVersion(parser.value(announceOpt));
    if (parser.isSet(screenshotOpt) && !serveScreenshot(service, parser.value(screenshotOpt))) {
        err << "cannot read the screenshot\n";
        return 2;
    }
    // Runs without the option too, with its default "etag".
    if (!setValidators(service, parser.value(validatorsOpt))) {
        err << "unknown validators\n";
        return 2;
    }
    const bool release = parser.isSet(releaseOpt);
    if (release && !publishRelease(service, parser.value(releaseOpt))) {
        err << "cannot read the release archive\n";
        return 2;
    }
    // The upload host spreads its connections over threads, as a storage host does: on the service thread
    // alone, one core decrypting every part's TLS was what limited an upload, not the client.
    const int uploadThreads = qBound(2, QThread::idealThreadCount(), 8);
    // The bounds give 2 upload threads on a single core, 4 on four and 8 on thirty-two. Signal
    // handling comes first, so that an early SIGTERM still ends through the event loop and runs
    // the destructors; if it fails, the service is not started.
    if (!quitOnSignals(app) || !service.start(port, tlsPort, uploadThreads)) {
        err << "cannot start the test service\n";
        return 1;
    }
    QTextStream out(stdout);
    // One "name value" pair per line for scripts to read. Printed after start(), because ports
    // given as 0 are known only then.
    out << "http " << service.baseUrl() << '\n'
        << "https " << service.tlsBaseUrl() << '\n'
        << "ca " << service.caFile() << '\n'
        << "region " << service.uploadBaseUrl() << '\n'
        << "site " << service.tlsBaseUrl() << '\n'
        << "maker " << service.baseUrl() << '\n'
        << "token " << service.validToken() << '\n';
    if (release)
        printReleases(service, out);
    // The phones' rows go in before the rows without phones, and their lines follow the addresses.
    if (!addPhones(service, phoneCount, fps, parser.isSet(refusingOpt), out)) {
        err << "cannot start the phones\n";
        return 1;
    }
    // With 10 devices and 3 phones this adds 7 rows.
    service.devices().addRows(deviceCount - phoneCount);
    // The extra hour keeps the count of whole days steady while the service runs: 3 days become
    // 262800 seconds, so some minutes later 3 full days still remain rather than 2. With 0 the
    // device expires in an hour and has not expired yet. Without any device there is no first one
    // to change.
    if (expiringDays >= 0 && !service.devices().ids().isEmpty())
        service.devices().setExpiry(service.devices().ids().first(),
                                    QDateTime::currentDateTime().addSecs(qint64(expiringDays) * 86400 + 3600));
    // A script on the other end of a pipe needs these lines while the service runs. It also puts
    // them ahead of the answers, which go to standard output through a stream of their own.
    out.flush();
    answerQuestions(app, service);
    // Returns once a quit signal has ended the loop; the service is then destroyed on the way out.
    return app.exec();
}
