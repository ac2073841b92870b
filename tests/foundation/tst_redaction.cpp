// The login token in log lines: a reply that echoes it, in any form it can take there, is masked before its
// excerpt is cut.

#include "curltransfer.h"
#include "globals.h"

#include <QtTest>

#include <functional>
#include <utility>

namespace {

const QString token = QStringLiteral("Tk9/a+Zq=Xw2/b+Yp==");

using Form = std::function<QString(const QString&)>;

QString slashesEscaped(const QString& text)
{
    return QString(text).replace(QLatin1Char('/'), QStringLiteral("\\/"));
}

// Each character as a JSON writer escaping everything would write it; hex in the case given.
QString jsonEscaped(const QString& text, bool upper)
{
    QString escaped;
    for (const QChar c : text)
        escaped += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
    return upper ? escaped.toUpper().replace(QStringLiteral("\\U"), QStringLiteral("\\u")) : escaped;
}

QString percentEncoded(const QString& text, bool upper)
{
    QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(text));
    for (int at = encoded.indexOf(QLatin1Char('%')); at >= 0 && !upper; at = encoded.indexOf(QLatin1Char('%'), at + 1))
        encoded.replace(at + 1, 2, encoded.mid(at + 1, 2).toLower());
    return encoded;
}

} // namespace

class TestRedaction : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setLoginToken(token); }

    void repliesEchoingTheToken_data()
    {
        QTest::addColumn<QString>("echoed"); // the token as the reply carries it
        QTest::addColumn<QString>("leak");   // its first 6 characters in that form: more than the mask shows
        QTest::addColumn<int>("at");         // where it starts in the reply

        const std::pair<const char*, Form> forms[] = {
            {"plain", [](const QString& text) { return text; }},
            {"JSON, slashes escaped", slashesEscaped},
            {"JSON, every character escaped", [](const QString& text) { return jsonEscaped(text, false); }},
            {"JSON, every character escaped, upper case", [](const QString& text) { return jsonEscaped(text, true); }},
            {"percent-encoded", [](const QString& text) { return percentEncoded(text, true); }},
            {"percent-encoded, lower case", [](const QString& text) { return percentEncoded(text, false); }},
        };
        for (const auto& [name, form] : forms) {
            QTest::newRow(name) << form(token) << form(token.left(6)) << 20;
            // The old cut at 300 characters kept the token's first 10 characters in view.
            QTest::addRow("%s, across the cut", name) << form(token) << form(token.left(6)) << 290;
        }
        QTest::newRow("mixed forms") << QStringLiteral("Tk9\\/a%2bZq\\u003dXw2%2Fb+Yp\\u003D=")
                                     << QStringLiteral("Tk9\\/a%2b") << 20;
    }

    void repliesEchoingTheToken()
    {
        QFETCH(QString, echoed);
        QFETCH(QString, leak);
        QFETCH(int, at);
        const QString head = QStringLiteral("{\"data\":null,\"message\":\"");
        const QString body = head + QString(at - head.size(), QLatin1Char('m')) + echoed + QStringLiteral("\"}");
        const QString excerpt = replyExcerpt(body.toUtf8());
        QVERIFY2(excerpt.contains(maskSecret(token)), qPrintable(excerpt));
        QVERIFY2(!excerpt.contains(leak), qPrintable(excerpt));
        QVERIFY2(!redactToken(body).contains(leak), qPrintable(redactToken(body)));
    }
};

QTEST_GUILESS_MAIN(TestRedaction)
#include "tst_redaction.moc"
