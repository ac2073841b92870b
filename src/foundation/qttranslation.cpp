#include "qttranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool installQtTranslation()
{
    const QString catalog = QStringLiteral("qtbase_zh_CN");
    // A release carries its own copy beside the programs; a system Qt has its own folder.
    const QStringList folders{QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                              QLibraryInfo::location(QLibraryInfo::TranslationsPath)};
    auto* translator = new QTranslator(QCoreApplication::instance());
    for (const QString& folder : folders) {
        if (translator->load(catalog, folder))
            return QCoreApplication::installTranslator(translator);
    }
    delete translator;
    return false;
}
