/*
 * Plays one phone on a loopback TCP port: a client that logs in with the right id and key gets the
 * rotation and the frame rate, then run-length frames, while its input is recorded and drawn into
 * the picture. Logins, input and closings arrive as signals from PhoneConnection; the frame timer
 * starts with a login and stops itself at the first tick without a streaming client. Public
 * setters store state under the mutex and queue the work on clients to the phone's thread. The
 * m_sent members remember what clients were last told, so that only differences go out.
 */
#include "simphone.h"

#include "phoneconnection.h"
#include "swprotocol.h"

#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

// Counted in UTF-16 units; older text beyond this is cut from the front.
constexpr int maxTyped = 200;

// Wall clock time since the Unix epoch, so that a receiver can compare it with its own system
// clock.
int64_t nowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::vector<uint8_t> rotationMessage(int rotation)
{
    std::vector<uint8_t> message;
    swproto::Writer(swproto::Type::Rotation, &message).u32(uint32_t(rotation)).finish();
    return message;
}

std::vector<uint8_t> textMessage(swproto::Type type, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    std::vector<uint8_t> message;
    swproto::Writer(type, &message).bytes(utf8.constData(), size_t(utf8.size())).finish();
    return message;
}

// A frame header no client may accept: sides far beyond the limit.
std::vector<uint8_t> absurdFrame()
{
    std::vector<uint8_t> message;
    swproto::Writer writer(swproto::Type::Frame, &message);
    swproto::FrameHeader header;
    header.width = header.height = 65536;
    header.encoding = uint8_t(swproto::Encoding::RunLength);
    swproto::writeFrameHeader(&writer, header);
    // The body is a single run, count 1 and pixel 0, far short of the 65536 x 65536 pixels
    // announced.
    writer.u32(1).u32(0).finish();
    return message;
}

} // namespace

SimPhone::SimPhone(const QString& id, const QString& key, QSize size, int fps)
    : m_id(id)
    , m_key(key)
    , m_levelSize(size)
    , m_fps(fps)
    , m_server(new QTcpServer(this))
    , m_timer(new QTimer(this))
    , m_picture(id)
    , m_sentSize(size)
{
    // Qt's default coarse timer may be off by about 5 % of the interval, which would show in the
    // frame rate.
    m_timer->setTimerType(Qt::PreciseTimer);
    m_picture.setSize(size);
    connect(m_server, &QTcpServer::newConnection, this, &SimPhone::onNewConnection);
    connect(m_timer, &QTimer::timeout, this, &SimPhone::sendFrame);
}

SimPhone::~SimPhone() = default;

quint16 SimPhone::listen()
{
    // Port 0 lets the system pick a free one, so several phones can listen at once.
    return m_server->listen(QHostAddress::LocalHost, 0) ? m_server->serverPort() : 0;
}

QList<PhoneInput> SimPhone::journal() const
{
    QMutexLocker lock(&m_mutex);
    return m_journal;
}

void SimPhone::clearJournal()
{
    QMutexLocker lock(&m_mutex);
    m_journal.clear();
}

void SimPhone::setFault(Fault fault)
{
    {
        QMutexLocker lock(&m_mutex);
        // DropNow is a single action, not a state: stored as None, it leaves later logins
        // unaffected.
        m_fault = fault == Fault::DropNow ? Fault::None : fault;
    }
    QMetaObject::invokeMethod(
        this,
        [this, fault] {
            if (fault == Fault::DropNow)
                dropAll();
            // Works on a copy, because a client that closes during the loop would make onClosed
            // change m_clients.
            for (PhoneConnection* client : QList<PhoneConnection*>(m_clients)) {
                if (client->streaming())
                    applyFault(client, fault);
            }
        },
        Qt::QueuedConnection);
}

void SimPhone::setRotation(int rotation)
{
    if (rotation < 0 || rotation > 3)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_rotation = rotation;
    }
    // syncGeometry reads m_rotation when it runs, so of several quick calls only the latest value
    // need reach the clients.
    QMetaObject::invokeMethod(this, [this] { syncGeometry(); }, Qt::QueuedConnection);
}

void SimPhone::sendClipboard(const QString& text)
{
    QMetaObject::invokeMethod(
        this, [this, text] { broadcast(textMessage(swproto::Type::Clipboard, text)); }, Qt::QueuedConnection);
}

int SimPhone::connectionCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_clientCount;
}

QSize SimPhone::frameSize() const
{
    QMutexLocker lock(&m_mutex);
    return frameSizeLocked();
}

QImage SimPhone::currentPicture()
{
    QImage picture;
    // The caller waits until the lambda has run, which keeps the reference to its local variable
    // valid.
    QMetaObject::invokeMethod(this, [this, &picture] { picture = m_picture.snapshot(); }, Qt::BlockingQueuedConnection);
    return picture;
}

int SimPhone::fps() const
{
    QMutexLocker lock(&m_mutex);
    return m_fps;
}

// The caller holds m_mutex, which is not recursive, so this must not lock it again. Odd rotations
// swap the sides: 720x1280 at rotation 1 or 3 is 1280x720.
QSize SimPhone::frameSizeLocked() const
{
    return m_rotation % 2 ? m_levelSize.transposed() : m_levelSize;
}

SimPhone::Fault SimPhone::fault() const
{
    QMutexLocker lock(&m_mutex);
    return m_fault;
}

void SimPhone::onNewConnection()
{
    // One signal can stand for several waiting connections, so take them until none is left.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto* client = new PhoneConnection(socket, this);
        m_clients.append(client);
        connect(client, &PhoneConnection::loginRequested, this,
                [this, client](const QString& code, const QString& key) { onLogin(client, code, key); });
        connect(client, &PhoneConnection::inputReceived, this, &SimPhone::onInput);
        connect(client, &PhoneConnection::closed, this, [this, client] { onClosed(client); });
    }
}

void SimPhone::onLogin(PhoneConnection* client, const QString& instanceCode, const QString& key)
{
    // Counted before any check, so stalled and refused logins are included.
    ++m_loginsReceived;
    const Fault current = fault();
    if (current == Fault::StallLogin)
        return;
    if (current == Fault::RefuseKey || instanceCode != m_id || key != m_key) {
        client->refuse();
        return;
    }
    client->accept();
    // Counting goes by loggedIn(), hence after accept().
    countClients();
    // Sends the rotation last broadcast, not m_rotation: if a change is still queued, syncGeometry
    // sees the difference and tells this client too.
    client->send(rotationMessage(m_sentRotation));
    client->send(textMessage(swproto::Type::PlayInfo, QStringLiteral("fps=%1").arg(fps())));
    // setFault reaches only clients that are streaming already; a fault set earlier takes effect
    // here.
    applyFault(client, current);
    if (!m_timer->isActive())
        m_timer->start(1000 / fps());
}

void SimPhone::onInput(const PhoneInput& input)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_journal.size() >= maxJournal)
            m_journal.removeFirst();
        m_journal.append(input);
    }
    // The lock is released by now, as applyVideoLevel takes the same mutex.
    const QVariantList& v = input.values;
    if (input.kind == QLatin1String("touch")) {
        m_picture.setTouch(QPoint(v.at(1).toInt(), v.at(2).toInt()));
    } else if (input.kind == QLatin1String("text")) {
        type(v.at(0).toString());
    } else if (input.kind == QLatin1String("key")) {
        // Presses show as their key code: 0 is a key going down, 3 a complete press.
        if (v.at(0).toInt() == 0 || v.at(0).toInt() == 3)
            type(QStringLiteral("[%1]").arg(v.at(1).toInt()));
    } else if (input.kind == QLatin1String("videoLevel")) {
        applyVideoLevel(v);
    }
}

void SimPhone::type(const QString& text)
{
    m_typed.append(text);
    // With 198 units typed, "[66]" makes 202 and the first two are dropped.
    m_typed = m_typed.right(maxTyped);
    m_picture.setTypedText(m_typed);
}

void SimPhone::onClosed(PhoneConnection* client)
{
    // dropAll calls this directly and the closed signal may call it too; only the first call finds
    // the client, so it is deleted once.
    if (!m_clients.removeOne(client))
        return;
    // Deferred, since the client may still be emitting the signal that led here.
    client->deleteLater();
    countClients();
}

// Size and rate are checked separately, so a bad one does not block the other. A value that is no
// number converts to 0 and is ignored.
void SimPhone::applyVideoLevel(const QVariantList& values)
{
    const int width = values.at(2).toInt();
    const int height = values.at(3).toInt();
    const int rate = values.at(6).toInt();
    {
        QMutexLocker lock(&m_mutex);
        if (width > 0 && height > 0 && width <= maxSide && height <= maxSide)
            m_levelSize = QSize(width, height);
        if (rate > 0 && rate <= maxFps)
            m_fps = rate;
    }
    syncGeometry();
}

void SimPhone::syncGeometry()
{
    QSize size;
    int rotation = 0;
    int rate = 0;
    {
        QMutexLocker lock(&m_mutex);
        size = frameSizeLocked();
        rotation = m_rotation;
        rate = m_fps;
    }
    // Turning 720x1280 from 0 to 1 sends Rotation, then VideoSize 1280x720; from 1 to 3 the size
    // stays and only Rotation goes out.
    if (rotation != m_sentRotation) {
        m_sentRotation = rotation;
        broadcast(rotationMessage(rotation));
    }
    if (size != m_sentSize) {
        m_sentSize = size;
        std::vector<uint8_t> message;
        swproto::Writer(swproto::Type::VideoSize, &message).u32(uint32_t(size.width())).u32(uint32_t(size.height())).finish();
        broadcast(message);
    }
    m_picture.setSize(size);
    // Whole milliseconds: 30 fps gives 33, 60 gives 16. Setting the interval restarts a running
    // timer, so an unchanged one is left alone.
    if (m_timer->interval() != 1000 / rate)
        m_timer->setInterval(1000 / rate);
}

void SimPhone::applyFault(PhoneConnection* client, Fault fault)
{
    static const char garbage[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
    switch (fault) {
    case Fault::Garbage:
        client->stopStreaming();
        // The terminating zero of the literal is not sent.
        client->send(reinterpret_cast<const uint8_t*>(garbage), sizeof garbage - 1);
        break;
    case Fault::AbsurdSize:
        client->stopStreaming();
        client->send(absurdFrame());
        break;
    case Fault::CloseMidFrame:
        // Encodes a whole frame but passes on only its first half, so the client's last message is
        // cut short.
        encodeFrame();
        client->closeAfter(m_message.data(), m_message.size() / 2);
        break;
    // StallLogin and RefuseKey act in onLogin, StallFrames in sendFrame.
    default:
        break;
    }
}

void SimPhone::dropAll()
{
    // onClosed removes from m_clients, so the loop needs its own copy.
    for (PhoneConnection* client : QList<PhoneConnection*>(m_clients)) {
        client->abort();
        onClosed(client);
    }
}

void SimPhone::sendFrame()
{
    const auto streaming = [](const PhoneConnection* client) { return client->streaming(); };
    if (std::none_of(m_clients.cbegin(), m_clients.cend(), streaming)) {
        m_timer->stop();
        return;
    }
    // The timer keeps running, so frames resume at the next tick once the fault is lifted.
    if (fault() == Fault::StallFrames)
        return;
    // Advances once per tick whatever the number of clients; one that is not ready skips this
    // frame and sees a gap in the numbers.
    ++m_frameNumber;
    encodeFrame();
    for (PhoneConnection* client : qAsConst(m_clients)) {
        if (client->streaming() && client->readyForFrame(m_message.size())) {
            client->send(m_message);
            ++m_framesSent;
        }
    }
}

void SimPhone::encodeFrame()
{
    m_message.clear();
    swproto::Writer writer(swproto::Type::Frame, &m_message);
    swproto::FrameHeader header;
    header.width = uint32_t(m_picture.size().width());
    header.height = uint32_t(m_picture.size().height());
    header.number = m_frameNumber;
    header.sentUs = nowUs();
    header.encoding = uint8_t(swproto::Encoding::RunLength);
    swproto::writeFrameHeader(&writer, header);
    // Set before appendRuns, which renders, so the number in the picture matches the one in the
    // header.
    m_picture.setFrameNumber(m_frameNumber);
    // The runs go straight into the writer's buffer, so they belong between the header and
    // finish().
    m_picture.appendRuns(&m_message);
    writer.finish();
}

void SimPhone::broadcast(const std::vector<uint8_t>& message)
{
    for (PhoneConnection* client : qAsConst(m_clients)) {
        if (client->streaming())
            client->send(message);
    }
}

void SimPhone::countClients()
{
    // m_clients belongs to this thread and needs no lock; only the result is shared.
    const int count = int(std::count_if(m_clients.cbegin(), m_clients.cend(),
                                        [](const PhoneConnection* client) { return client->loggedIn(); }));
    QMutexLocker lock(&m_mutex);
    m_clientCount = count;
}
