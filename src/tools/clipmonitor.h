#pragma once
// The process's history of texts copied on this computer (see cliphistory.h for its rules), kept in
// "clipdata.dat" in the working directory. Its thread looks at the clipboard every 300 ms; the clipboard
// itself is read on the GUI thread by a ClipboardReader, which the poll asks and waits for with a bound.

#include "cliphistory.h"

#include <QList>
#include <QMutex>
#include <QThread>
#include <QDeadlineTimer>
#include <QWaitCondition>

#include <optional>

class ClipboardReader;

class ClipMonitor : public QThread {
    Q_OBJECT
public:
    static constexpr int pollIntervalMs = 300;
    // How long one poll waits for the GUI thread before it gives that poll up.
    static constexpr int readWaitMs = 5000;

    // Created on the first call, on the GUI thread; never destroyed.
    static ClipMonitor* instance();

    // GUI thread. Tests build their own monitors over a file of their choice; the process uses instance().
    explicit ClipMonitor(const QString& fileName = QStringLiteral("clipdata.dat"));
    ~ClipMonitor() override;

    // Starts the poll with inherited priority, also after a stop(); nothing while it runs. GUI thread.
    void startPolling();
    // Called by the poll; tests call it directly.
    void addText(QString text);
    // A copy taken under the lock.
    QList<ClipData> history();
    // Ends the poll and waits for the thread at most `waitMs`; true when it ended (or never ran). Any thread,
    // the GUI thread too while a read is queued there. The monitor does not poll again afterwards.
    bool stop(int waitMs);
    // Whether the poll waits for the GUI thread's answer at this moment (tests).
    bool readPending();

public slots:
    QList<ClipData> deleteItem(QString text);
    QList<ClipData> setLockState(QString text, bool locked);
    void clear();

signals:
    void listUpdated(QList<ClipData> updatedList);
    // After each look at the clipboard, on the monitor's thread.
    void polled();

protected:
    void run() override;

private slots:
    // The caller holds historyMutex. False when the file could not be written, or may not be: it stays as it was,
    // and the user is told (SaveNotices::report: the history changes on a thread of its own, or in the paste
    // window, and is told over the window in use).
    bool saveToFile();
    void readFromFile();

private:
    // Copies a file that could not be read whole beside it, with a time stamp, and logs one line; when no copy
    // can be made, the file is never written over in this run. True when the copy was made.
    bool keepAside(const QString& problem);
    // The clipboard's recordable text from the GUI thread; nothing when stopping or the wait ran out.
    std::optional<QString> readClipboard();
    // Waits on pollMutex (held) until `deadline` or stop(); false when stopping.
    bool pauseUntil(const QDeadlineTimer& deadline);
    QList<ClipData> announce();

    QString fileName;
    bool mayOverwrite = true; // false while a file that could not be read has not been kept aside
    QList<ClipData> entries;
    QMutex historyMutex;
    ClipboardReader* reader;

    // The poll's exchange with the GUI thread.
    QMutex pollMutex;
    QWaitCondition pollWake;
    bool stopping = false;
    quint64 readSerial = 0;
    std::optional<QString> answer;
    bool waitingForAnswer = false;
};
