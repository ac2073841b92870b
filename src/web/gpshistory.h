#pragma once
// The history of accepted locations, "gpsPosition.txt": one line per record, oldest first, at most 100,
// fields "time,phone,address,status" without quoting. No widgets.
// Another process of the client may add records to the same file: each save takes the file's lock (SaveLock)
// and adds to what the file holds then, so the records of both stay (within the limit: the newest). A record
// whose save failed stays to be saved, in this process, by the next record added to the file, in any dialog,
// or as the client ends (UnsavedChanges).

#include "wholefile.h"

#include <QString>
#include <QVector>

struct GpsRecord {
    QString time;
    QString phone;
    QString address;
    QString status;
};

class GpsHistory {
public:
    static constexpr int maxRecords = 100;

    explicit GpsHistory(QString path);

    // Reads the file, and adds the records still to be saved after it; a missing file gives no records, a line of
    // fewer than four fields is skipped. An address that held "," comes back whole: the fields between the phone
    // and the last one.
    void read();
    // Adds the record and writes it, with every record still to be saved, after the lines the file holds now,
    // dropping the oldest records past 100; every other line (one the client does not take as a record, a
    // person's note) stays as written. The file is rewritten whole through a temporary file. Failed when it
    // cannot be written: the file stays as it was, and the record holds in records() and stays to be saved.
    // Never waits for another process's save of the file: while one holds its lock, a worker waits for it at
    // most saveLockWaitMs and saves then, and tells a failure itself (SaveNotices::report); nothing to tell here.
    SaveResult add(const GpsRecord& record);

    const QVector<GpsRecord>& records() const { return list; }

private:

    QString path;
    QVector<GpsRecord> stored; // what the file held at the last read or save
    QVector<GpsRecord> list;   // with the records still to be saved
};
