/*
 * Checks the device routes of the simulated service with real HTTP requests over loopback: the
 * list, the connection lookup, screen casting and renaming. Qt Test calls init() before each test
 * function and each data row, so they start from a new service holding one device with a phone
 * behind it. The tests change the service directly through devices() and then look for the effect
 * in the next reply. Requests end in finish(), which turns the asynchronous reply into a blocking
 * call, except where a test has to watch a reply that is still open.
 */
#include "defaultroutes.h"
#include "phonefarm.h"
#include "servicedevices.h"
#include "testservice.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

#include <memory>

namespace {

const QString listPath = QStringLiteral("/api/user/GetDevicesList");
const QString connectInfoPath = QStringLiteral("/api/davezaziv/getPhoneConnectInfo");
const QString screenCastPath = QStringLiteral("/api/user/v2/DeviceScreenCast");
const QString renamePath = QStringLiteral("/api/user/changeDevicesName");
// A fresh service numbers its first device 1.
const QString phoneDevice = QStringLiteral("D00000001");
// Both have 32 characters, the length deviceList() expects of a token the service makes itself.
// init() gives phoneToken to the device with a phone; handToken belongs to the hand-made row,
// which has none.
const QString phoneToken = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString handToken = QStringLiteral("fedcba9876543210fedcba9876543210");

// Keeps the order of the fields and any repeated names. Brackets in names stay as they are while
// values are escaped in full: the name "ids[]" with the value "a&b" becomes ids[]=a%26b.
QByteArray formBody(const QList<QPair<QString, QString>>& fields)
{
    QByteArrayList pairs;
    for (const auto& field : fields)
        pairs.append(QUrl::toPercentEncoding(field.first, "[]") + '=' + QUrl::toPercentEncoding(field.second));
    return pairs.join('&');
}

// "<instance code>,<host>,<port>,<session key>" from the reply's data, or empty when a value is missing.
QString connectionStringFrom(const QString& reply)
{
    // A missing level reads as an empty object and a missing value as an empty string or 0, so a
    // refusal needs no branch of its own.
    const QJsonObject data = QJsonDocument::fromJson(reply.toUtf8()).object()[QStringLiteral("data")].toObject();
    const int port = data[QStringLiteral("controlPort")].toInt();
    // A missing port reads as 0, which would pass as the text "0"; it is turned into an empty
    // string so that the check below catches it.
    const QStringList values{data[QStringLiteral("instanceCode")].toString(), data[QStringLiteral("controlIp")].toString(),
                             port > 0 ? QString::number(port) : QString(), data[QStringLiteral("sessionId")].toString()};
    // An empty string equals a null one here, so one absent value empties the whole result instead
    // of leaving a gap such as "code,,7,key".
    return values.contains(QString()) ? QString() : values.join(QLatin1Char(','));
}

// A complete row with the twelve keys deviceList() requires. Its expiry has to lie in the future,
// because that test compares the expiry of every listed row with the current time.
QJsonObject handRow()
{
    return {{"ID", 77},
            {"DevicesID", "HAND-1"},
            {"Name", "手动设备"},
            {"GroupID", 5},
            {"OrdinalNumber", 9},
            {"Status", 9},
            {"ServerToken", handToken},
            {"ExpirationTime", "2030-01-02T03:04:05"},
            {"ProductType", 2},
            {"ManufacturerType", 0},
            {"DataCenterID", 4},
            {"CustomTypeID", 3}};
}

} // namespace

class DevicesRoutesTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void deviceList();
    void bulkRows();
    void stalledList();
    // Qt Test fills the table from this slot and then runs the slot of the same name without
    // "_data" once per row.
    void refusals_data();
    void refusals();
    void connectionString();
    void screenCast();
    void rename();

private:
    QNetworkReply* startPost(const QString& path, const QList<QPair<QString, QString>>& fields);
    QByteArray post(const QString& path, const QList<QPair<QString, QString>>& fields);
    QByteArray get(const QString& path, const QUrlQuery& query);
    QByteArray finish(QNetworkReply* reply);
    QJsonObject postJson(const QString& path, const QList<QPair<QString, QString>>& fields);
    QUrlQuery connectQuery(const QString& serverToken) const;

    // Declared before m_network, so the network manager is destroyed first when the test object
    // goes.
    std::unique_ptr<TestService> m_service;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

void DevicesRoutesTest::init()
{
    m_service = std::make_unique<TestService>();
    m_network = std::make_unique<QNetworkAccessManager>();
    QVERIFY(m_service->start());
    // The tests name this device by the constant, so a change in how the service numbers devices
    // stops them here instead of confusing them later.
    QCOMPARE(m_service->devices().addPhoneDevice(QStringLiteral("VM000001"), QStringLiteral("云手机 1"), 1), phoneDevice);
    // A fixed token replaces the device's own, so that the refusal table can name it before any
    // service exists.
    m_service->devices().setServerToken(phoneDevice, phoneToken);
}

// Returns at once with the request under way. The caller owns the reply and must delete it or pass
// it to finish().
QNetworkReply* DevicesRoutesTest::startPost(const QString& path, const QList<QPair<QString, QString>>& fields)
{
    QNetworkRequest request(QUrl(m_service->baseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    return m_network->post(request, formBody(fields));
}

QByteArray DevicesRoutesTest::post(const QString& path, const QList<QPair<QString, QString>>& fields)
{
    return finish(startPost(path, fields));
}

QByteArray DevicesRoutesTest::get(const QString& path, const QUrlQuery& query)
{
    QUrl url(m_service->baseUrl() + path);
    url.setQuery(query);
    return finish(m_network->get(QNetworkRequest(url)));
}

// Takes over the reply and deletes it on return. A reply not finished within five seconds gives
// empty bytes, the same as an empty body, and the callers notice through their comparisons.
QByteArray DevicesRoutesTest::finish(QNetworkReply* reply)
{
    std::unique_ptr<QNetworkReply> owned(reply);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The signal comes once, so a reply that has already finished must not be waited for. The wait
    // runs the event loop, without which the network manager would make no progress.
    if (!reply->isFinished() && !finished.wait(5000))
        return {};
    return reply->readAll();
}

// A body that is no JSON object gives an empty one, so lookups in it yield empty values and the
// comparison fails in the test itself.
QJsonObject DevicesRoutesTest::postJson(const QString& path, const QList<QPair<QString, QString>>& fields)
{
    return QJsonDocument::fromJson(post(path, fields)).object();
}

QUrlQuery DevicesRoutesTest::connectQuery(const QString& serverToken) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("serverToken"), serverToken);
    query.addQueryItem(QStringLiteral("uuid"), DefaultRoutes::userUuid());
    return query;
}

void DevicesRoutesTest::deviceList()
{
    // The last argument is the status, checked as 8 further down.
    const QString second = m_service->devices().addPhoneDevice(QStringLiteral("VM000002"), QStringLiteral("云手机 2"), 2, 8);
    m_service->devices().addRow(handRow());
    // A phone code that is already in use gives no id and adds no row: the list below holds three
    // rows, not four.
    QVERIFY(m_service->devices().addPhoneDevice(QStringLiteral("VM000002"), QStringLiteral("again"), 3).isEmpty());

    const QJsonObject reply = postJson(listPath, {{"token", m_service->validToken()}});
    QCOMPARE(reply[QStringLiteral("message")].toString(), QStringLiteral("获取成功"));
    const QJsonArray rows = reply[QStringLiteral("data")].toArray();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0][QStringLiteral("DevicesID")].toString(), phoneDevice);
    QCOMPARE(rows[1][QStringLiteral("DevicesID")].toString(), second);
    // The whole object is compared, so a hand-made row must come back with no key changed, added
    // or lost.
    QCOMPARE(rows[2].toObject(), handRow());
    QVERIFY(phoneDevice != second && !second.startsWith(QLatin1String("VM")));

    const QStringList intKeys{"ID", "GroupID", "OrdinalNumber", "Status", "ProductType", "ManufacturerType",
                              "DataCenterID", "CustomTypeID"};
    const QStringList textKeys{"DevicesID", "Name", "ServerToken", "ExpirationTime"};
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        // Eight whole-number keys and four text keys make twelve; the exact size also rules out a
        // key the lists don't name.
        QCOMPARE(row.size(), intKeys.size() + textKeys.size());
        // JSON knows one kind of number, read as a double. toInt() gives 0 for a fraction, so 2.5
        // would compare as 2.5 against 0 and fail, while 5 passes.
        for (const QString& key : intKeys)
            QVERIFY2(row[key].isDouble() && row[key].toDouble() == row[key].toInt(), qPrintable(key));
        for (const QString& key : textKeys)
            QVERIFY2(row[key].isString(), qPrintable(key));
        // A time without a zone is read as local time. QDateTime compares the moments themselves,
        // so setting it against a UTC time is fine.
        const QDateTime expiry = QDateTime::fromString(row[QStringLiteral("ExpirationTime")].toString(), Qt::ISODate);
        QVERIFY(expiry > QDateTime::currentDateTimeUtc());
    }
    QCOMPARE(rows[1][QStringLiteral("Name")].toString(), QStringLiteral("云手机 2"));
    QCOMPARE(rows[1][QStringLiteral("Status")].toInt(), 8);
    QCOMPARE(rows[1][QStringLiteral("ManufacturerType")].toInt(), 0);
    // No token was set for this device, so this is one the service made.
    QCOMPARE(rows[1][QStringLiteral("ServerToken")].toString().size(), 32);

    // Changes show in the next reply, in place.
    m_service->devices().setStatus(second, 0x10);
    m_service->devices().removeDevice(phoneDevice);
    const QJsonArray changed = postJson(listPath, {{"token", m_service->validToken()}})[QStringLiteral("data")].toArray();
    // Three rows less the first leave two: `second` moves from index 1 to 0 and the hand-made row
    // from 2 to 1.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed[0][QStringLiteral("Status")].toInt(), 0x10);
    QCOMPARE(changed[1][QStringLiteral("DevicesID")].toString(), QStringLiteral("HAND-1"));
}

void DevicesRoutesTest::bulkRows()
{
    // These come on top of the device from init(), hence 10001 rows, with the last one's
    // OrdinalNumber continuing the count.
    m_service->devices().addRows(10000);
    const QJsonArray rows = postJson(listPath, {{"token", m_service->validToken()}})[QStringLiteral("data")].toArray();
    QCOMPARE(rows.size(), 10001);
    QSet<QString> ids;
    for (const QJsonValue& row : rows)
        ids.insert(row[QStringLiteral("DevicesID")].toString());
    // A set drops duplicates, so equal sizes mean that no two rows share an id.
    QCOMPARE(ids.size(), rows.size());
    QCOMPARE(rows.last()[QStringLiteral("OrdinalNumber")].toInt(), 10001);
    QVERIFY(!rows.last()[QStringLiteral("ServerToken")].toString().isEmpty());
}

// A stalled list sends its status and headers, the whole list announced, then nothing, its connection open, until
// the stall has passed; then the whole list follows.
void DevicesRoutesTest::stalledList()
{
    const QList<QPair<QString, QString>> fields{{"token", m_service->validToken()}};
    // Fetched before any stall is set, as the reference for both the announced length and the
    // bytes.
    const QByteArray whole = post(listPath, fields);
    // An hour cannot pass during the test, so nothing below depends on how fast the machine is.
    m_service->devices().setListStallMs(3600 * 1000);
    // This reply doesn't go through finish(), which would wait for its end; the unique_ptr deletes
    // it when the test returns.
    const std::unique_ptr<QNetworkReply> stalled(startPost(listPath, fields));
    // The spy is connected before the event loop runs again, so the arrival of the headers can't
    // be missed.
    QSignalSpy head(stalled.get(), &QNetworkReply::metaDataChanged);
    QVERIFY(head.wait(5000));
    QCOMPARE(stalled->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(stalled->header(QNetworkRequest::ContentLengthHeader).toLongLong(), qint64(whole.size()));

    m_service->devices().setListStallMs(0);
    // The first connection is still busy, so the network manager opens another for this request.
    // The new setting applies to this request and leaves the stalled one waiting.
    QCOMPARE(post(listPath, fields), whole);
    // One service thread answers in turn, and an unstalled list goes out with its head: any of the stalled one's
    // body would have come before the whole list above.
    QCOMPARE(stalled->bytesAvailable(), 0);
    QVERIFY(!stalled->isFinished());

    // A stall well below the five seconds finish() allows: the reply comes late but must match
    // byte for byte.
    m_service->devices().setListStallMs(100);
    QCOMPARE(post(listPath, fields), whole);
}

void DevicesRoutesTest::refusals_data()
{
    using Fields = QList<QPair<QString, QString>>;
    QTest::addColumn<QString>("path");
    QTest::addColumn<Fields>("fields");  // the query of a GET, the form of a POST
    QTest::addColumn<QString>("message");

    // Written out because Qt Test fills the table before init() runs for the first row, so there
    // is no new service to ask for its token.
    const QString valid = QStringLiteral("tok-0123456789abcdef");
    const QString clientId = QUuid::createUuid().toString();
    const QString uuid = DefaultRoutes::userUuid();
    const QString expired = QStringLiteral("登录已失效，请重新登录");
    const QString unknown = QStringLiteral("设备不存在");
    const QString invalid = QStringLiteral("参数错误");
    // Supplies all four fields, so that a row differs from an accepted request just in the token
    // or the device it passes.
    const auto cast = [&](const QString& token, const QString& device) {
        return Fields{{"token", token}, {"device_id", device}, {"id", clientId}, {"type", "1"}};
    };
    QTest::newRow("list, wrong token") << listPath << Fields{{"token", "tok-wrong"}} << expired;
    QTest::newRow("cast, wrong token") << screenCastPath << cast("tok-wrong", phoneDevice) << expired;
    QTest::newRow("cast, unknown device") << screenCastPath << cast(valid, "D99999999") << unknown;
    // An empty device id is a bad parameter, whereas a well-formed id that isn't in the list is an
    // unknown device.
    QTest::newRow("cast, no device") << screenCastPath << cast(valid, "") << invalid;
    QTest::newRow("connect, unknown token") << connectInfoPath << Fields{{"serverToken", "0123abcd"}, {"uuid", uuid}}
                                            << unknown;
    // The right token with another user's uuid gets the same answer as an unknown token.
    QTest::newRow("connect, other user") << connectInfoPath << Fields{{"serverToken", phoneToken}, {"uuid", "u-2"}}
                                         << unknown;
    QTest::newRow("connect, no uuid") << connectInfoPath << Fields{{"serverToken", phoneToken}} << invalid;
    const auto rename = [&](const QString& device, const QString& order) {
        return Fields{{"token", valid}, {"devicesID", device}, {"name", "n"}, {"ordinalNumber", order}};
    };
    QTest::newRow("rename, unknown device") << renamePath << rename("D99999999", "3") << unknown;
    // Must be refused as a whole, not read as 12 up to the first letter.
    QTest::newRow("rename, number not whole") << renamePath << rename(phoneDevice, "12a") << invalid;
    // The row with this token exists, since refusals() adds it, but with no phone behind it there
    // is nothing to connect to.
    QTest::newRow("connect, no phone") << connectInfoPath << Fields{{"serverToken", handToken}, {"uuid", uuid}}
                                       << unknown;
}

void DevicesRoutesTest::refusals()
{
    using Fields = QList<QPair<QString, QString>>;
    QFETCH(QString, path);
    // The alias is required: the commas in the written-out type would split the macro's arguments.
    QFETCH(Fields, fields);
    QFETCH(QString, message);

    m_service->devices().addRow(handRow());
    QUrlQuery query;
    query.setQueryItems(fields);
    // The connection lookup is a GET with a query; the other routes in the table take a POST form.
    const QByteArray body = path == connectInfoPath ? get(path, query) : post(path, fields);
    const QJsonObject reply = QJsonDocument::fromJson(body).object();
    QCOMPARE(reply[QStringLiteral("message")].toString(), message);
    // A missing key reads as undefined, which isn't null, so the refusal has to carry "data" with
    // an explicit null.
    QVERIFY(reply[QStringLiteral("data")].isNull());
    // Refused requests are recorded too, and exactly once.
    QCOMPARE(m_service->requests(path).size(), 1);
}

void DevicesRoutesTest::connectionString()
{
    // The expected text comes from the simulated phone itself, so the route is checked against
    // what a client would really have to use.
    const QString expected = m_service->phones().phone(QStringLiteral("VM000001")).connectionString();
    const QString reply = QString::fromUtf8(get(connectInfoPath, connectQuery(phoneToken)));
    QCOMPARE(connectionStringFrom(reply), expected);
    QVERIFY(reply.contains(QStringLiteral("获取成功")));

    // value(0) gives a default request when the list is empty, so the test fails on the method
    // instead of reading out of bounds.
    const ServiceRequest request = m_service->requests(connectInfoPath).value(0);
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.query.queryItemValue(QStringLiteral("serverToken")), phoneToken);
    QCOMPARE(request.query.queryItemValue(QStringLiteral("uuid")), DefaultRoutes::userUuid());

    // A new server token replaces the old one.
    const QString renewed = QStringLiteral("99999999999999999999999999999999");
    m_service->devices().setServerToken(phoneDevice, renewed);
    QVERIFY(connectionStringFrom(QString::fromUtf8(get(connectInfoPath, connectQuery(phoneToken)))).isEmpty());
    // Only the lookup token has changed; host, port and session key still match the string taken
    // at the start.
    QCOMPARE(connectionStringFrom(QString::fromUtf8(get(connectInfoPath, connectQuery(renewed)))), expected);
}

void DevicesRoutesTest::screenCast()
{
    const QString clientId = QUuid::createUuid().toString();
    const QList<QPair<QString, QString>> fields{
        {"token", m_service->validToken()}, {"device_id", phoneDevice}, {"id", clientId}, {"type", "2"}};
    QCOMPARE(postJson(screenCastPath, fields)[QStringLiteral("message")].toString(), QStringLiteral("可以重连"));
    // The same request now gets a different answer, so it is the state of the device that decides
    // and not the fields sent.
    m_service->devices().setCastElsewhere(phoneDevice, true);
    QCOMPARE(postJson(screenCastPath, fields)[QStringLiteral("message")].toString(), QStringLiteral("设备正在投屏"));

    const QList<ServiceRequest> recorded = m_service->requests(screenCastPath);
    QCOMPARE(recorded.size(), 2);
    // The journal holds the decoded fields in the order they were sent.
    QCOMPARE(recorded.first().form, fields);
    QVERIFY(recorded.first().tokenValid);

    // The screen-cast id goes out in its braced form only.
    QList<QPair<QString, QString>> bare = fields;
    // Index 2 is the "id" field. QUuid's text has 38 characters with braces and 36 without, and
    // the shorter form must be refused.
    bare[2].second = QUuid::fromString(clientId).toString(QUuid::WithoutBraces);
    QCOMPARE(postJson(screenCastPath, bare)[QStringLiteral("message")].toString(), QStringLiteral("参数错误"));
}

void DevicesRoutesTest::rename()
{
    // Space, "&", "=" and "%" would split or alter the form if either side skipped the escaping,
    // and the last character needs several UTF-8 bytes.
    const QString name = QStringLiteral("新 名字 & = % 中");
    const QList<QPair<QString, QString>> fields{
        {"token", m_service->validToken()}, {"devicesID", phoneDevice}, {"name", name}, {"ordinalNumber", "42"}};
    QCOMPARE(postJson(renamePath, fields)[QStringLiteral("message")].toString(), QStringLiteral("修改成功"));
    // Reads the list again rather than relying on the reply's message. The phone is the one device
    // here, so its row is at index 0.
    const QJsonObject row = postJson(listPath, {{"token", m_service->validToken()}})[QStringLiteral("data")].toArray()[0].toObject();
    QCOMPARE(row[QStringLiteral("Name")].toString(), name);
    QCOMPARE(row[QStringLiteral("OrdinalNumber")].toInt(), 42);
}

// Creates the application object that the event loop and the network manager need. The include
// after it must stay, because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(DevicesRoutesTest)
#include "tst_devicesroutes.moc"
