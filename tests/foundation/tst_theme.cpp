#include "theme.h"

#include <QDir>
#include <QProcess>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {
const QString themeFile = QStringLiteral("./resource/main/colorset.ini");
}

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
    TestTheme test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_theme.moc"
