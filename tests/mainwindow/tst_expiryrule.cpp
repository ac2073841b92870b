// Which phones count as expiring, and whether a stored quiet date still holds the reminder back.

#include "expiryrule.h"

#include <QtTest>

class TestExpiryRule : public QObject {
    Q_OBJECT

private slots:
    void expiring_data()
    {
        QTest::addColumn<qint64>("left"); // seconds from now to the expiration; the row's own when "none" is set
        QTest::addColumn<bool>("none");
        QTest::addColumn<bool>("expiring");

        constexpr qint64 day = 86400;
        QTest::newRow("6 days 23 hours") << 6 * day + 23 * 3600 << false << true;
        QTest::newRow("exactly 7 days") << 7 * day << false << false;
        QTest::newRow("a month") << 30 * day << false << false;
        QTest::newRow("expired yesterday") << -day << false << true;
        QTest::newRow("expired a week ago") << -7 * day - 1 << false << true;
        QTest::newRow("no expiration time") << qint64(0) << true << true;
    }

    void expiring()
    {
        QFETCH(qint64, left);
        QFETCH(bool, none);
        QFETCH(bool, expiring);
        const qint64 now = 1765700000;
        QCOMPARE(expiresWithinWeek(none ? 0 : now + left, now), expiring);
    }

    void quietDate_data()
    {
        QTest::addColumn<QString>("quietUntil");
        QTest::addColumn<bool>("due");

        QTest::newRow("none") << QString() << true;
        QTest::newRow("unreadable") << QStringLiteral("14.12.2026") << true;
        QTest::newRow("yesterday") << QStringLiteral("2026-12-13") << true;
        QTest::newRow("today: its midnight has passed") << QStringLiteral("2026-12-14") << true;
        QTest::newRow("tomorrow") << QStringLiteral("2026-12-15") << false;
        QTest::newRow("next year") << QStringLiteral("2027-01-01") << false;
    }

    void quietDate()
    {
        QFETCH(QString, quietUntil);
        QFETCH(bool, due);
        QCOMPARE(reminderDue(quietUntil, QDateTime(QDate(2026, 12, 14), QTime(15, 0))), due);
        // At the very minute the date begins the reminder is due again.
        if (quietUntil == QLatin1String("2026-12-15"))
            QVERIFY(reminderDue(quietUntil, QDateTime(QDate(2026, 12, 15), QTime(0, 0))));
    }
};

QTEST_GUILESS_MAIN(TestExpiryRule)
#include "tst_expiryrule.moc"
