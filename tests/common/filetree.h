#pragma once
// Trees of files kept as maps from relative path to contents: written out, read back and packed by Debian's 7zz.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <functional>
#include <optional>

// Relative path -> contents, or whatever a reader records for the entry.
using FileTree = QMap<QString, QByteArray>;

namespace QTest {
// Failed comparisons of trees print them.
template <>
inline char* toString(const FileTree& tree)
{
    QStringList lines;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        lines << it.key() + QStringLiteral(" = ") + QString::fromUtf8(it.value().left(40).toPercentEncoding(" "));
    return qstrdup(lines.join(QStringLiteral("; ")).toUtf8().constData());
}
} // namespace QTest

namespace filetree {

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the folders on the way.
inline bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

inline bool write(const QString& root, const FileTree& files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!writeFile(root + QLatin1Char('/') + it.key(), it.value()))
            return false;
    }
    return true;
}

// What a reader records for one entry; no value leaves the entry out.
using Describe = std::function<std::optional<QByteArray>(const QFileInfo&)>;

// Everything under root, hidden entries included and links not followed, minus whatever lies under the
// top-level names skipped.
inline FileTree read(const QString& root, const Describe& describe, const QStringList& skipped = {})
{
    FileTree tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = QDir(root).relativeFilePath(info.filePath());
        if (skipped.contains(relative.section(QLatin1Char('/'), 0, 0)))
            continue;
        if (const std::optional<QByteArray> described = describe(info))
            tree[relative] = *described;
    }
    return tree;
}

// Empty when Debian's 7zz (package 7zip) is not installed.
inline QString sevenZip()
{
    return QStandardPaths::findExecutable(QStringLiteral("7zz"));
}

// Runs `7zz a <options> <archive> <items...>` in workDir; false when 7zz is missing or fails.
inline bool pack7zz(const QString& workDir, const QString& archive, const QStringList& options,
                    const QStringList& items)
{
    const QString tool = sevenZip();
    if (tool.isEmpty())
        return false;
    QProcess process;
    // 7zz takes file names in the locale's charset; the test's own locale may be plain C.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workDir);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(tool, QStringList{QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-y")} + options
                            + QStringList{archive} + items);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace filetree
