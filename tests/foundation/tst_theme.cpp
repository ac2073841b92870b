#include "theme.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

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
};

QTEST_GUILESS_MAIN(TestTheme)
#include "tst_theme.moc"
