// Sets one option of "set.ini" as the client does, under a file-size limit: a full disk for tst_options.
// "optionsaver <folder> <key> <value> <limit in bytes>"; the log goes to stderr.

#include "filesizelimit.h"
#include "options.h"

#include <QCoreApplication>
#include <QDir>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5 || !QDir::setCurrent(QString::fromLocal8Bit(argv[1]))
        || !limitFileSize(rlim_t(QByteArray(argv[4]).toULongLong())))
        return 2;
    StringOption(QString::fromUtf8(argv[2]), QString()).set(QString::fromUtf8(argv[3]));
    return 0;
}
