/*
 * Searches the sources under src and update for paths starting with :/resource/ and checks that
 * each one exists among the compiled-in resources. Paths completed at run time are left out, since
 * their full name can't be read from the text. The test fails with a list of the missing paths and
 * the places that name them.
 */
#include "resources.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>


namespace {

// where holds the source file, relative to the root, and the line, as in "src/a.cpp:12".
struct NamedPath {
    QString path;
    QString where;
};

// A path followed by "+" or "%" is only the first piece of one built at run time.
bool continuedAtRunTime(const QString& text, int end)
{
    // Steps over a closing quote, brackets and blanks, so in `":/resource/a") + name` the plus is
    // found. At the end of the text the answer is false.
    int i = end;
    while (i < text.size() && (text[i] == QLatin1Char('"') || text[i] == QLatin1Char(')') || text[i].isSpace()))
        ++i;
    return i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('%'));
}

QVector<NamedPath> namedResourcePaths()
{
    static const QRegularExpression resourcePath(QStringLiteral(":/resource/[^\\s\"'()<>;,]*"));
    QVector<NamedPath> found;
    const QString root = QStringLiteral(ORV_SOURCE_DIR);
    for (const QString& folder : {QStringLiteral("src"), QStringLiteral("update")}) {
        QDirIterator files(root + QLatin1Char('/') + folder,
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.ui"), QStringLiteral("*.qss")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            auto matches = resourcePath.globalMatch(text);
            while (matches.hasNext()) {
                const auto match = matches.next();
                const QString path = match.captured();
                if (path.contains(QLatin1Char('%')) || continuedAtRunTime(text, match.capturedEnd()))
                    continue;
                const int line = text.leftRef(match.capturedStart()).count(QLatin1Char('\n')) + 1;
                found.append({path, QDir(root).relativeFilePath(file.fileName()) + QLatin1Char(':') + QString::number(line)});
            }
        }
    }
    return found;
}

} // namespace

class TestResources : public QObject {
    Q_OBJECT

private slots:
    void everyNamedPathLoads()
    {
        initResources();
        const QVector<NamedPath> paths = namedResourcePaths();
        // With no paths found, the loop below would pass without having checked anything.
        QVERIFY(!paths.isEmpty());
        QStringList missing;
        for (const NamedPath& named : paths) {
            if (!QFileInfo::exists(named.path))
                missing << named.where + QStringLiteral(": ") + named.path;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"
