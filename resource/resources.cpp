/*
 * Registers the compiled-in resource files and loads pictures and style sheets. Both loaders call
 * initResources themselves, so their callers need no set-up.
 */
#include "resources.h"

#include <QDebug>
#include <QFile>

// Q_INIT_RESOURCE declares its functions in the enclosing scope, which must be the global namespace.
static void registerResourceFiles()
{
    Q_INIT_RESOURCE(kit);
    Q_INIT_RESOURCE(widgets);
    Q_INIT_RESOURCE(phones);
    Q_INIT_RESOURCE(control);
    Q_INIT_RESOURCE(mainwindow);
    Q_INIT_RESOURCE(tools);
    Q_INIT_RESOURCE(clips);
    Q_INIT_RESOURCE(gpsweb);
    Q_INIT_RESOURCE(strip);
}

void initResources()
{
    // A local static is initialised once, even with several threads calling; the comma expression
    // gives it a value to hold.
    static const bool registered = (registerResourceFiles(), true);
    Q_UNUSED(registered)
}

QPixmap loadPicture(const QString& path)
{
    initResources();
    QPixmap picture(path);
    if (picture.isNull())
        qWarning().noquote() << "Picture not found:" << path;
    return picture;
}

std::optional<QString> styleSheetText(const QString& name)
{
    initResources();
    QFile file(QStringLiteral(":/resource/msg/") + name + QStringLiteral(".css"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The length search is bounded by the array's size, so text without a NUL is taken whole.
    const QByteArray bytes = file.readAll();
    return QString::fromLatin1(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
}
