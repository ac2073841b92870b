#include "theme.h"

#include "fileoverride.h"
#include "filetree.h"
#include "savenotices.h"

#include <QDir>
#include <QProcess>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {
const QString themeFile = QStringLiteral("./resource/main/colorset.ini");

// A run of the client's, in a process of its own (the theme file is tried once a run): the theme loaded at start
// and loaded again by lookups that find no colours, two of its colours, whether the style sheet got them, and
// what the user was told.
int themeRun()
{
    SaveNotices::install([](QWidget*, const QString& text) { std::printf("told: %s\n", qPrintable(text)); });
    for (int load = 0; load < 11; ++load) {
        themeColorMap().clear();
        loadThemeColors();
    }
    QCoreApplication::sendPostedEvents(); // what was reported, told
    std::printf("%s %s\n", qPrintable(themeColor(QStringLiteral("ColorPrimary")).name()),
                qPrintable(themeColor(QStringLiteral("ColorBackground")).name()));
    const std::optional<QString> sheet = themedStyleSheet();
    std::printf("style sheet %s\n", !sheet ? "none" : sheet->contains(QLatin1String("[Color")) ? "with keys" : "themed");
    return 0;
}
} // namespace

class TestTheme : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    static void setInFile(const QString& key, const QVariant& value)
    {
        QSettings settings(themeFile, QSettings::IniFormat);
        if (value.isValid())
            settings.setValue(key, value);
        else
            settings.remove(key);
    }

private slots:
    void init()
    {
        QVERIFY(QDir::setCurrent(dir.path()));
        QDir(QStringLiteral("resource")).removeRecursively();
        themeColorMap().clear();
    }

    void missingFileGetsBuiltInSets()
    {
        QCOMPARE(themeColor(QStringLiteral("ColorPrimary")), QColor(QStringLiteral("#808080")));
        QSettings settings(themeFile, QSettings::IniFormat);
        QCOMPARE(settings.childGroups(), (QStringList{QStringLiteral("blue"), QStringLiteral("colorset"), QStringLiteral("gray")}));
        QCOMPARE(settings.value(QStringLiteral("colorset/theme")).toString(), QStringLiteral("gray"));
        settings.beginGroup(QStringLiteral("blue"));
        QCOMPARE(settings.childKeys().size(), 16);
        QCOMPARE(themeName(), QStringLiteral("gray"));
    }

    void lookups_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("removedKey");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blue primary") << "blue" << "" << "ColorPrimary" << "#1976d2";
        QTest::newRow("blue online") << "blue" << "" << "ColorDevonline" << "#4caf50";
        QTest::newRow("unknown key") << "gray" << "" << "ColorListHoverBg" << "#000000";
        QTest::newRow("key deleted by hand is black, not the built-in") << "gray" << "gray/ColorInfo" << "ColorInfo" << "#000000";
        QTest::newRow("theme naming no group") << "purple" << "" << "ColorPrimary" << "#000000";
    }

    void lookups()
    {
        QFETCH(QString, theme);
        QFETCH(QString, removedKey);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        loadThemeColors(); // writes the file
        themeColorMap().clear();
        setInFile(QStringLiteral("colorset/theme"), theme);
        if (!removedKey.isEmpty())
            setInFile(removedKey, QVariant());
        QCOMPARE(themeColor(key).name(), expected);
    }

    void namedColoursKeepTheirFirstValue()
    {
        QCOMPARE(QColor(ColorPrimary), QColor(QStringLiteral("#808080")));
        themeColorMap().insert(QStringLiteral("ColorPrimary"), Qt::red);
        QCOMPARE(QColor(ColorPrimary), QColor(QStringLiteral("#808080")));
        QCOMPARE(ColorDanger.name(), QStringLiteral("#f56c6c"));
    }

    // Where the theme file cannot be read or made, a run of the client's takes the built-in "gray" colours (its
    // style sheet too), tries to make the file once however often the colours are loaded, and tells a failure
    // once; a file the user may not read, or anything at its name that is no file, is never written over.
    void builtInColoursWhereTheFileCannotBeReadOrMade_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("failedWrites");
        QTest::addColumn<QString>("cause");
        QTest::newRow("a folder the client may not write")
            << "read-only folder" << "themed" << 1 << QStringLiteral("无法使用锁文件“colorset.ini.lock”（权限不足）");
        QTest::newRow("an installation the client may not write, without the folder")
            << "read-only installation" << "none" << 1 << QStringLiteral("无法建立它所在的文件夹（权限不足）");
        QTest::newRow("a file the client may not read") << "unreadable file" << "themed" << 0 << QString();
        QTest::newRow("a folder at the file's name") << "folder" << "themed" << 0 << QString();
    }

    void builtInColoursWhereTheFileCannotBeReadOrMade()
    {
        QFETCH(QString, place);
        QFETCH(QString, sheet);
        QFETCH(int, failedWrites);
        QFETCH(QString, cause);
        QTemporaryDir run;
        const QString folder = run.filePath(QStringLiteral("resource/main"));
        if (place != QLatin1String("read-only installation"))
            QVERIFY(filetree::writeFile(folder + QStringLiteral("/main.qss"), filetree::readFile(QStringLiteral(STYLE_SHEET))));
        if (place == QLatin1String("unreadable file")) {
            QVERIFY(filetree::writeFile(folder + QStringLiteral("/colorset.ini"), "[colorset]\ntheme=blue\n"));
            QVERIFY(QFile::setPermissions(folder + QStringLiteral("/colorset.ini"), QFile::Permissions()));
        } else if (place == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/colorset.ini")));
        }
        const QString readOnly = place == QLatin1String("read-only folder") ? folder : run.path();
        if (place.startsWith(QLatin1String("read-only")))
            QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("THEME_RUN"), QStringLiteral("1"));
        client.setProcessEnvironment(environment);
        client.setWorkingDirectory(run.path());
        const QStringList runner = ownerOnlyRunner();
        client.start(runner.isEmpty() ? QCoreApplication::applicationFilePath() : runner.first(),
                     runner.mid(1) + (runner.isEmpty() ? QStringList() : QStringList{QCoreApplication::applicationFilePath()}));
        QVERIFY(client.waitForFinished(60000));
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QStringList lines = QString::fromUtf8(client.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString log = QString::fromUtf8(client.readAllStandardError());
        const QStringList told = lines.filter(QRegularExpression(QStringLiteral("^told: ")));
        QCOMPARE(told.size(), failedWrites);
        if (failedWrites > 0)
            QVERIFY2(told.first().endsWith(QStringLiteral("colorset.ini”：") + cause + QStringLiteral("。")), qPrintable(told.first()));
        QCOMPARE(log.count(QStringLiteral("Cannot save")), failedWrites);
        QCOMPARE(lines.mid(told.size()), (QStringList{QStringLiteral("#808080 #f6faff"), QStringLiteral("style sheet ") + sheet}));
        QCOMPARE(QFileInfo::exists(folder + QStringLiteral("/colorset.ini")), failedWrites == 0);
    }

    // Named colours take their value once per process, so a fresh process reads a file that lacks a key.
    void namedColourOfAMissingKeyIsBlack()
    {
        loadThemeColors(); // writes the file
        setInFile(QStringLiteral("gray/ColorInfo"), QVariant());
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("THEME_PROBE"), QStringLiteral("1"));
        probe.setProcessEnvironment(environment);
        probe.setWorkingDirectory(dir.path());
        probe.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(probe.waitForFinished());
        QCOMPARE(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(), QStringLiteral("#808080 #000000"));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("THEME_PROBE")) { // the probe: a key the file has, then one it lacks
        std::printf("%s %s\n", qPrintable(ColorPrimary.name()), qPrintable(ColorInfo.name()));
        return 0;
    }
    if (qEnvironmentVariableIsSet("THEME_RUN"))
        return themeRun();
    TestTheme test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_theme.moc"
