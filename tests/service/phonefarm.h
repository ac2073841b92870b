#pragma once

#include "phoneinfo.h"
#include "phoneinput.h"

#include <QImage>
#include <QList>
#include <QMutex>
#include <QSize>
#include <QString>

#include <map>
#include <memory>

class SimPhone;

// Simulated cloud phones on 127.0.0.1, each on a thread of its own: they stream a synthetic picture to every
// logged-in client, record the input they receive and can be told to misbehave. Rendering text needs a
// QGuiApplication (the offscreen platform will do). All methods are thread-safe.
class PhoneFarm {
public:
    enum class Fault { None, DropNow, RefuseKey, StallLogin, StallFrames, Garbage, AbsurdSize, CloseMidFrame };

    PhoneFarm();
    ~PhoneFarm();
    PhoneFarm(const PhoneFarm&) = delete;
    PhoneFarm& operator=(const PhoneFarm&) = delete;

    // Listens on a free port with a random key. Returns the id, or an empty string when the id is taken or not
    // usable in a connection string (must begin with "VM", no ","), the size or rate is out of range, there is
    // no QGuiApplication, or listening failed.
    QString addPhone(const QString& id, QSize size = QSize(720, 1280), int fps = 30);
    void removePhone(const QString& id);
    PhoneInfo phone(const QString& id) const;

    QList<PhoneInput> journal(const QString& id) const;
    // The inputs of one kind ("touch", "text", ...), in the order they arrived.
    QList<PhoneInput> journal(const QString& id, const QString& kind) const;
    void clearJournal(const QString& id);
    // Applies to current and next connections until Fault::None; DropNow closes the current ones once.
    void setFault(const QString& id, Fault fault);
    // 0..3 quarter turns; 1 and 3 swap width and height. Reported to the clients.
    void setRotation(const QString& id, int rotation);
    void sendClipboard(const QString& id, const QString& text);
    // Clients currently logged in.
    int connectionCount(const QString& id) const;
    // Logins that have reached the phone since it was added, answered or not (a stalled one too).
    int loginsReceived(const QString& id) const;
    // Follows the video level (width and height when > 0) and the rotation.
    QSize frameSize(const QString& id) const;
    // Follows the video level (fps when > 0).
    int fps(const QString& id) const;
    // The picture the phone shows now; null for an unknown id. Not on a phone's own thread.
    QImage currentPicture(const QString& id) const;
    // Frames every phone sent to its clients, summed.
    quint64 framesSent() const;

private:
    struct Running;

    // The caller holds m_mutex.
    const Running* find(const QString& id) const;

    mutable QMutex m_mutex;
    std::map<QString, std::unique_ptr<Running>> m_phones;
};
