#pragma once
// The process's history of texts copied on this computer (see cliphistory.h for its rules), kept in
// "clipdata.dat" in the working directory. Its thread looks at the clipboard every 300 ms; the clipboard
// itself is read on the GUI thread by a ClipboardReader, which the poll asks and waits for with a bound.
// Another process of the client may save the same file: each save takes the file's lock (SaveLock), reads what
// the file holds then and makes this process's edits again on it (ClipHistory::rebase), so the entries of both
// stay (within the history's limit: the newest). An edit whose save failed stays in memory, as part of what the
// file must come to hold, and is made by the next save: by an edit's, or the one the client makes before it
// ends (UnsavedChanges).

#include "cliphistory.h"
#include "unsavedchanges.h"
#include "wholefile.h"

#include <QHash>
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
    // Waits for the poll to end, however long a save it has under way waits for another process's lock.
    ~ClipMonitor() override;

    // Starts the poll with inherited priority, also after a stop(); nothing while it runs. GUI thread.
    void startPolling();
    // Called by the poll; tests call it directly.
    void addText(QString text);
    // A copy taken under the lock.
    QList<ClipData> history();
    // Ends the poll and waits for the thread at most `waitMs`; true when it ended (or never ran). Any thread,
    // the GUI thread too while a read is queued there. The monitor does not poll again afterwards. A save the
    // window handed to the poll runs before it ends, and may wait for another process's lock (saveLockWaitMs).
    bool stop(int waitMs);
    // Saves the edits not saved yet, waiting for another process's save of the file at most lockWaitMs; tells
    // nothing: the caller does. Nothing to save (a default result) when every edit is saved. Any thread.
    SaveResult saveEdits(int lockWaitMs);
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
    // Saves the edits not saved yet; false when the file could not be written, or may not be: it stays as it was,
    // the edits stay to be saved, and the user is told (SaveNotices::report: the history changes on a thread of
    // its own, or in the paste window, and is told over the window in use). Waits for another process's save of
    // the file at most saveLockWaitMs.
    bool saveToFile();
    void readFromFile();

private:
    // One change of the history.
    struct Edit {
        enum class Kind { Add, Remove, Lock, Unlock, Clear };
        Kind kind;
        QString text;
    };
    // Makes the edit on history; true when it changed it.
    static bool apply(QList<ClipData>& history, const Edit& change);
    // Makes the edit in memory, to be saved; true when it changed the history.
    bool edit(const Edit& change);
    // Whether edits wait to be saved (historyMutex held).
    bool unsaved() const { return entries != saved || !fresh.isEmpty(); }
    // Under the file's lock: the edits not saved yet, made on what the file holds, written in its place.
    SaveResult writeEdits();
    // Under saveMutex (held): the edits written under the file's lock, waiting for another process's save at
    // most lockWaitMs.
    SaveResult writeUnderLock(int lockWaitMs);
    // The texts of fresh from edits after the one numbered `after` (historyMutex held).
    QSet<QString> freshTexts(quint64 after) const;
    // What the file holds; a damaged file's intact entries once it was kept aside. Nothing when it could not be
    // read and not be kept aside either: it is then never written over in this run.
    std::optional<ClipHistory::Loaded> readStored();
    // Copies a file that could not be read whole beside it, with a time stamp, and logs one line. True when the
    // copy was made.
    bool keepAside(const QString& problem);
    // The clipboard's recordable text from the GUI thread; nothing when stopping or the wait ran out.
    std::optional<QString> readClipboard();
    // Waits on pollMutex (held) until `deadline` or stop(); false when stopping.
    bool pauseUntil(const QDeadlineTimer& deadline);
    // saveToFile's work, under saveMutex (held), waiting for another process's save at most lockWaitMs; a lock
    // another process holds is not told when not waited for.
    SaveResult save(int lockWaitMs);
    // An edit the window made: saved at once unless another process holds the file's lock; that is waited for on
    // the poll's thread, never the window's, which then saves.
    void saveFromWindow();
    bool takeSaveWanted();

    QString fileName;
    bool mayOverwrite = true; // false once a file that could not be read could not be kept aside: not in this run
    // What the file must come to hold: at most the history's limits, however many edits were not saved.
    QList<ClipData> entries; // the history, with the edits not saved yet
    QList<ClipData> saved;   // what the file held at the last read or save
    QHash<QString, quint64> fresh; // the entries copied since then, by the number of their edit
    quint64 editsMade = 0;
    QMutex historyMutex; // entries, saved and fresh, never held while the file is waited for
    QMutex saveMutex;    // one save at a time
    ClipboardReader* reader;

    // The poll's exchange with the GUI thread.
    QMutex pollMutex;
    QWaitCondition pollWake;
    bool stopping = false;
    quint64 readSerial = 0;
    std::optional<QString> answer;
    bool waitingForAnswer = false;
    bool saveWanted = false; // by saveFromWindow, of the poll's thread

    // Last: it goes first, once a save the client makes as it ends is done with this monitor.
    const UnsavedChanges unsavedEdits{[this](int lockWaitMs) { return QList<SaveResult>{saveEdits(lockWaitMs)}; }};
};
