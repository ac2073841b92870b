#pragma once
// The history of accepted locations, "gpsPosition.txt": one line per record, oldest first, at most 100,
// fields "time,phone,address,status" without quoting. No widgets.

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

    // Reads the file; a missing file gives no records, a line of fewer than four fields is skipped. An address
    // that held "," comes back whole: the fields between the phone and the last one.
    void read();
    // Adds the record, drops the oldest past 100 and rewrites the file whole through a temporary file. Failed when
    // it cannot be written: the file and the records stay as they were, the record is not added.
    SaveResult add(const GpsRecord& record);

    const QVector<GpsRecord>& records() const { return list; }

private:
    QString path;
    QVector<GpsRecord> list;
};
