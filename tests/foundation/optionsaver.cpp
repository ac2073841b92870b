// Sets one option of "set.ini" as the client does, under a file-size limit: a full disk for tst_options.
// "optionsaver <folder> <key> <value> <limit in bytes> [kill]"; the log goes to stderr. With "kill" the first
// write past the limit kills it instead, in the middle of the save. A save that fails prints what the user is told.

#include "filesizelimit.h"
#include "options.h"

#include <QCoreApplication>
#include <QDir>

#include <iostream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool killed = argc == 6 && qstrcmp(argv[5], "kill") == 0;
    if ((argc != 5 && !killed) || !QDir::setCurrent(QString::fromLocal8Bit(argv[1]))
        || !limitFileSize(rlim_t(QByteArray(argv[4]).toULongLong()), killed))
        return 2;
    const SaveResult saved = StringOption(QString::fromUtf8(argv[2]), QString()).set(QString::fromUtf8(argv[3]));
    if (!saved)
        std::cout << saved.message().toStdString() << std::endl; // what the window that set it tells
    return 0;
}
