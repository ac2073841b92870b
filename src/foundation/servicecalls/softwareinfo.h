#pragma once

#include <QString>

// Versions and addresses of the maker's client programs, as the software-information call returns them.
// DAVadod64* is this program; its version is an integer in text form.
struct SoftwareInfo {
    QString PCVexaVersion;
    QString PCVexaUpdateURL;
    QString PCVexaUpdateNote;
    QString DAVadodVersion;
    QString DAVadodUpdateURL;
    QString DAVadodUpdateNote;
    QString DAVadod64Version;
    QString DAVadod64UpdateURL;
    QString DAVadod64UpdateNote;
    QString MobileVersion;
    QString MobileUpdateURL;
    QString HelpURL;
    QString AndroidUpdateNote;
};
