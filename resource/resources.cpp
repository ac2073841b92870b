#include "resources.h"

#include <QDebug>
#include <QFile>

// Q_INIT_RESOURCE declares its functions in the enclosing scope, which must be the global namespace.
static void registerResourceFiles()
{
    Q_INIT_RESOURCE(kit);
    Q_INIT_RESOURCE(widgets);
    Q_INIT_RESOURCE(phones);
}

void initResources()
{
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

QString styleSheetText(const QString& name)
{
    initResources();
    QFile file(QStringLiteral(":/resource/msg/") + name + QStringLiteral(".css"));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Style sheet not found:" << name;
        return QString();
    }
    return QString::fromLatin1(file.readAll());
}
