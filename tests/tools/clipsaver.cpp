// Adds a text to a clipboard history file as the client does, under a file-size limit: a full disk for
// tst_cliphistory. "clipsaver <history file> <text> <limit in bytes> [kill]"; the log goes to stderr. With "kill"
// the first write past the limit kills it instead, in the middle of the save.

#include "clipmonitor.h"
#include "filesizelimit.h"

#include <QGuiApplication>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // the monitor's clipboard reader needs one
    const bool killed = argc == 5 && qstrcmp(argv[4], "kill") == 0;
    if ((argc != 4 && !killed) || !limitFileSize(rlim_t(QByteArray(argv[3]).toULongLong()), killed))
        return 2;
    ClipMonitor monitor(QString::fromLocal8Bit(argv[1]));
    monitor.addText(QString::fromUtf8(argv[2]));
    return 0;
}
