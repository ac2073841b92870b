#pragma once

#include "phonefarm.h"
#include "simphonepicture.h"

#include <QMutex>
#include <QObject>

#include <atomic>

class PhoneConnection;
class QTcpServer;
class QTimer;

// One simulated phone. Lives on its own thread: the server, the clients, the frame timer and the picture are
// touched only there. The public methods are thread-safe; those that act on clients queue the work.
class SimPhone : public QObject {
    Q_OBJECT
public:
    using Fault = PhoneFarm::Fault;

    static constexpr int maxSide = 4096;
    static constexpr int maxFps = 120;
    static constexpr int maxJournal = 10000;

    SimPhone(const QString& id, const QString& key, QSize size, int fps);
    ~SimPhone() override;

    // On the phone's thread: starts listening on a free port of 127.0.0.1; 0 when that fails.
    quint16 listen();

    QList<PhoneInput> journal() const;
    void clearJournal();
    void setFault(Fault fault);
    void setRotation(int rotation);
    void sendClipboard(const QString& text);
    int connectionCount() const;
    // Logins that have arrived, answered or not; any thread.
    int loginsReceived() const { return m_loginsReceived; }
    QSize frameSize() const;
    int fps() const;
    // The picture the phone shows now; any thread but the phone's own (blocks until the phone answers).
    QImage currentPicture();
    // Frames sent to clients since the start, all clients counted; any thread.
    quint64 framesSent() const { return m_framesSent; }

private:
    QSize frameSizeLocked() const;
    Fault fault() const;
    void onNewConnection();
    void onLogin(PhoneConnection* client, const QString& instanceCode, const QString& key);
    void onInput(const PhoneInput& input);
    void onClosed(PhoneConnection* client);
    // Appends to the typed text the picture shows.
    void type(const QString& text);
    void applyVideoLevel(const QVariantList& values);
    // Sends rotation and size to the clients when they changed and follows them in the picture and the timer.
    void syncGeometry();
    void applyFault(PhoneConnection* client, Fault fault);
    void dropAll();
    void sendFrame();
    void encodeFrame();
    void broadcast(const std::vector<uint8_t>& message);
    void countClients();

    const QString m_id;
    const QString m_key;

    mutable QMutex m_mutex; // guards the members up to m_clientCount
    Fault m_fault = Fault::None;
    int m_rotation = 0;
    QSize m_levelSize;
    int m_fps;
    QList<PhoneInput> m_journal;
    int m_clientCount = 0;

    QTcpServer* m_server;
    QTimer* m_timer;
    QList<PhoneConnection*> m_clients;
    SimPhonePicture m_picture;
    quint32 m_frameNumber = 0;
    QString m_typed;
    int m_sentRotation = 0;
    QSize m_sentSize;
    std::vector<uint8_t> m_message;
    std::atomic<quint64> m_framesSent{0};
    std::atomic<int> m_loginsReceived{0};
};
