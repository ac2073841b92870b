#include "options.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

class TestOptions : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    static void writeIni(const QByteArray& content)
    {
        QFile file(QStringLiteral("set.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // Setting an option to the value it has neither writes the file nor announces a change.
    template <class Option, class Value>
    static void setsCurrentValue(const Value& value)
    {
        Option option(QStringLiteral("key"), value);
        QSignalSpy spy(&option, &Option::valueChanged);
        option.set(value);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!QFile::exists(QStringLiteral("set.ini")));
    }

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir::setCurrent(dir.path()));
        QFile::remove(QStringLiteral("set.ini"));
    }

    void loadsAtConstruction_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("boolValue");
        QTest::addColumn<int>("intValue");
        QTest::addColumn<QString>("stringValue");
        QTest::newRow("no file: defaults") << QByteArray() << true << 50 << QStringLiteral("def");
        QTest::newRow("stored values") << QByteArray("[General]\nb=false\ni=7\ns=C:/shots\n") << false << 7
                                       << QStringLiteral("C:/shots");
        QTest::newRow("text where a number belongs") << QByteArray("[General]\ni=abc\n") << true << 0
                                                     << QStringLiteral("def");
        QTest::newRow("bool as 0") << QByteArray("[General]\nb=0\n") << false << 50 << QStringLiteral("def");
        QTest::newRow("bool as any other text") << QByteArray("[General]\nb=yes\n") << true << 50
                                                << QStringLiteral("def");
        QTest::newRow("bool as FALSE") << QByteArray("[General]\nb=FALSE\n") << false << 50 << QStringLiteral("def");
        QTest::newRow("list where text belongs") << QByteArray("[General]\ns=a, b\n") << true << 50
                                                 << QStringLiteral("def");
    }

    void loadsAtConstruction()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, boolValue);
        QFETCH(int, intValue);
        QFETCH(QString, stringValue);
        if (!ini.isEmpty())
            writeIni(ini);
        QCOMPARE(BoolOption(QStringLiteral("b"), true).get(), boolValue);
        QCOMPARE(IntOption(QStringLiteral("i"), 50).get(), intValue);
        QCOMPARE(StringOption(QStringLiteral("s"), QStringLiteral("def")).get(), stringValue);
    }

    void setWritesFileBeforeSignal()
    {
        IntOption option(QStringLiteral("hs_main_cloud"), 50);
        int seenInFile = -1;
        connect(&option, &IntOption::valueChanged, this, [&] {
            seenInFile = QSettings(QStringLiteral("set.ini"), QSettings::IniFormat).value(QStringLiteral("hs_main_cloud")).toInt();
        });
        QSignalSpy spy(&option, &IntOption::valueChanged);
        option.set(80);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 80);
        QCOMPARE(seenInFile, 80);
        QCOMPARE(option.get(), 80);
    }

    void setWithCurrentValueDoesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("bool") << QStringLiteral("bool");
        QTest::newRow("int") << QStringLiteral("int");
        QTest::newRow("string") << QStringLiteral("string");
    }

    void setWithCurrentValueDoesNothing()
    {
        QFETCH(QString, kind);
        if (kind == QLatin1String("bool"))
            setsCurrentValue<BoolOption>(true);
        else if (kind == QLatin1String("int"))
            setsCurrentValue<IntOption>(50);
        else
            setsCurrentValue<StringOption>(QStringLiteral("/tmp"));
    }

    // A stream's quality command reads the options on its own thread while the settings dialog sets them.
    void readsOnAnotherThreadWhileSet()
    {
        BoolOption flag(QStringLiteral("b"), false);
        IntOption number(QStringLiteral("i"), 0);
        StringOption text(QStringLiteral("s"), QStringLiteral("a"));
        std::atomic<bool> done{false};
        int torn = 0;
        std::thread reader([&] {
            while (!done) {
                const bool f = flag.get(); // a race on it shows only under a sanitizer
                Q_UNUSED(f)
                const int n = number.get();
                const QString t = text.get();
                torn += (n != 0 && n != 1000000) + (t != QLatin1String("a") && t != QStringLiteral("一段较长的文字"));
            }
        });
        for (int round = 0; round < 200; ++round) {
            flag.set(round % 2);
            number.set(round % 2 ? 1000000 : 0);
            text.set(round % 2 ? QStringLiteral("一段较长的文字") : QStringLiteral("a"));
        }
        done = true;
        reader.join();
        QCOMPARE(torn, 0);
    }

    void readBoolSettingSeesLatestWrite()
    {
        BoolOption earlier(QStringLiteral("same_key"), false);
        BoolOption writer(QStringLiteral("same_key"), false);
        writer.set(true);
        QVERIFY(readBoolSetting(QStringLiteral("same_key")));
        QVERIFY(!earlier.get()); // loaded once, never re-reads
    }
};

QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
