/*
 * Keeps the device rows in a vector, in list order, and a hash from device id to vector position
 * so that a lookup by id needs no scan. Both change together under one mutex, and every step that
 * moves a row or changes its id has to correct the hash as well. Helpers ending in Locked expect
 * the mutex to be held, while public methods and setValue() take it themselves. Calls into the
 * phone farm are made without it. The two list timings are atomics and need no lock.
 */
#include "servicedevices.h"

#include "phonefarm.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <algorithm>
#include <utility>

namespace {

// The value under this key must equal the row's key in m_index, so it may change only together
// with the index, as exchange() does.
const QString deviceIdKey = QStringLiteral("DevicesID");
const QString serverTokenKey = QStringLiteral("ServerToken");
const QString statusKey = QStringLiteral("Status");
const QString groupIdKey = QStringLiteral("GroupID");

// 32 lowercase hexadecimal digits, safe to pass unencoded in a query.
QString randomServerToken()
{
    // Four 32-bit words are 16 bytes, and each byte becomes two hexadecimal digits.
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

// A month ahead, in UTC with the "Z" suffix, so the row means the same moment in every time zone.
QString expiryText()
{
    return QDateTime::currentDateTimeUtc().addDays(30).toString(Qt::ISODate);
}

} // namespace

ServiceDevices::ServiceDevices(PhoneFarm& phones)
    : m_phones(phones)
{
}

QString ServiceDevices::addPhoneDevice(const QString& phoneId, const QString& name, int order, int status)
{
    // Starting a phone takes a moment; rows stay readable meanwhile.
    if (m_phones.phone(phoneId).id.isEmpty() && m_phones.addPhone(phoneId).isEmpty())
        return QString();
    // The mutex was free while the phone started, so two calls for the same phone can both get
    // this far. The check for an existing row therefore shares one lock with the append, and the
    // later call returns empty.
    QMutexLocker lock(&m_mutex);
    if (hasPhoneLocked(phoneId))
        return QString();
    Entry entry{newRowLocked(name, order, status, expiryText()), phoneId};
    // Read before the entry is moved away, since the row is gone from it afterwards.
    const QString deviceId = entry.row.value(deviceIdKey).toString();
    appendLocked(std::move(entry));
    return deviceId;
}

void ServiceDevices::addRow(const QJsonObject& row)
{
    // A replacement exchanges the JSON row alone: the phone, cast flag, received files and model
    // of the entry stay. The id is the same, so the index needs no change.
    QMutexLocker lock(&m_mutex);
    if (Entry* entry = findLocked(row.value(deviceIdKey).toString()))
        entry->row = row;
    else
        appendLocked(Entry{row, QString()});
}

void ServiceDevices::addRows(int count)
{
    // Taken once, so all rows of the batch expire at the same moment.
    const QString expiry = expiryText();
    QMutexLocker lock(&m_mutex);
    // A negative count must not reach the conversion to size_t, where it would become a huge
    // number; the loop then adds nothing.
    m_entries.reserve(m_entries.size() + size_t(qMax(0, count)));
    for (int i = 0; i < count; ++i) {
        // Numbering goes on from the current length: with three rows present, the first new one
        // gets number 4.
        const int order = int(m_entries.size()) + 1;
        appendLocked(Entry{newRowLocked(QStringLiteral("云手机 %1").arg(order), order, 0, expiry), QString()});
    }
}

void ServiceDevices::removeDevice(const QString& deviceId)
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_index.constFind(deviceId);
    if (found == m_index.constEnd())
        return;
    // Copied out because erasing from the hash invalidates the iterator.
    const size_t position = *found;
    m_index.erase(found);
    m_entries.erase(m_entries.begin() + std::ptrdiff_t(position));
    // Rows behind the gap moved forward by one, so their index entries are rewritten. Removing
    // position 1 of four rows puts the old rows 2 and 3 at 1 and 2. The cost grows with the number
    // of rows behind the removed one.
    for (size_t i = position; i < m_entries.size(); ++i)
        m_index[m_entries[i].row.value(deviceIdKey).toString()] = i;
}

void ServiceDevices::setExpiry(const QString& deviceId, const QDateTime& expiry)
{
    // Converted to UTC so the text ends in "Z", like the expiry of generated rows.
    setValue(deviceId, QStringLiteral("ExpirationTime"), expiry.toUTC().toString(Qt::ISODate));
}

void ServiceDevices::setStatus(const QString& deviceId, int status)
{
    setValue(deviceId, statusKey, status);
}

void ServiceDevices::setServerToken(const QString& deviceId, const QString& token)
{
    setValue(deviceId, serverTokenKey, token);
}

void ServiceDevices::setGroupId(const QString& deviceId, int groupId)
{
    setValue(deviceId, groupIdKey, groupId);
}

void ServiceDevices::clearGroupId(int groupId)
{
    QMutexLocker lock(&m_mutex);
    // Groups have no index, so this visits every row. A row without the key reads as group 0.
    for (Entry& entry : m_entries) {
        if (entry.row.value(groupIdKey).toInt() == groupId)
            entry.row.insert(groupIdKey, 0);
    }
}

bool ServiceDevices::rename(const QString& deviceId, const QString& name, int ordinalNumber)
{
    QMutexLocker lock(&m_mutex);
    Entry* entry = findLocked(deviceId);
    if (!entry)
        return false;
    entry->row.insert(QStringLiteral("Name"), name);
    entry->row.insert(QStringLiteral("OrdinalNumber"), ordinalNumber);
    return true;
}

QString ServiceDevices::exchange(const QString& deviceId)
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_index.constFind(deviceId);
    if (found == m_index.constEnd())
        return QString();
    // The entry stays where it is in the vector; only its key in the index changes, so no other
    // position has to be corrected.
    const size_t position = *found;
    m_index.erase(found);
    const QString newId = nextIdLocked();
    QJsonObject& row = m_entries[position].row;
    // nextIdLocked() has left m_lastId at the number inside newId, so "ID" and "DevicesID" agree:
    // 12 goes with "D00000012".
    row.insert(QStringLiteral("ID"), m_lastId);
    row.insert(deviceIdKey, newId);
    row.insert(serverTokenKey, randomServerToken());
    m_index.insert(newId, position);
    return newId;
}

void ServiceDevices::setCastElsewhere(const QString& deviceId, bool elsewhere)
{
    QMutexLocker lock(&m_mutex);
    // An unknown device id is ignored, and the flag lives beside the row, so it does not show up
    // in rows().
    if (Entry* entry = findLocked(deviceId))
        entry->castElsewhere = elsewhere;
}

bool ServiceDevices::addReceivedFile(const QString& deviceId, const QString& name)
{
    QMutexLocker lock(&m_mutex);
    Entry* entry = findLocked(deviceId);
    if (entry)
        entry->receivedFiles.append(name);
    return entry != nullptr;
}

bool ServiceDevices::setModel(const QString& deviceId, const QString& model)
{
    QMutexLocker lock(&m_mutex);
    Entry* entry = findLocked(deviceId);
    if (entry)
        entry->model = model;
    return entry != nullptr;
}

void ServiceDevices::setListSeconds(int seconds)
{
    // A single atomic value that depends on no other state, so it is set without the mutex.
    m_listSeconds = seconds;
}

int ServiceDevices::listSeconds() const
{
    return m_listSeconds;
}

void ServiceDevices::setListStallMs(int ms)
{
    m_listStallMs = ms;
}

int ServiceDevices::listStallMs() const
{
    return m_listStallMs;
}

QJsonArray ServiceDevices::rows() const
{
    // The result is a snapshot: later changes to the list do not reach an array already returned.
    QMutexLocker lock(&m_mutex);
    QJsonArray rows;
    for (const Entry& entry : m_entries)
        rows.append(entry.row);
    return rows;
}

QStringList ServiceDevices::ids() const
{
    QStringList ids;
    // rows() takes the mutex itself, so it must not be held here; the loop then runs over the
    // snapshot.
    for (const QJsonValue& row : rows())
        ids.append(row[deviceIdKey].toString());
    return ids;
}

bool ServiceDevices::contains(const QString& deviceId) const
{
    QMutexLocker lock(&m_mutex);
    return findLocked(deviceId) != nullptr;
}

QString ServiceDevices::serverToken(const QString& deviceId) const
{
    QMutexLocker lock(&m_mutex);
    const Entry* entry = findLocked(deviceId);
    // An empty result can also mean a row that has no token, as a hand-added one may.
    return entry ? entry->row.value(serverTokenKey).toString() : QString();
}

bool ServiceDevices::castElsewhere(const QString& deviceId) const
{
    QMutexLocker lock(&m_mutex);
    const Entry* entry = findLocked(deviceId);
    return entry && entry->castElsewhere;
}

QStringList ServiceDevices::receivedFiles(const QString& deviceId) const
{
    QMutexLocker lock(&m_mutex);
    const Entry* entry = findLocked(deviceId);
    return entry ? entry->receivedFiles : QStringList();
}

QString ServiceDevices::model(const QString& deviceId) const
{
    QMutexLocker lock(&m_mutex);
    const Entry* entry = findLocked(deviceId);
    return entry ? entry->model : QString();
}

QString ServiceDevices::phoneId(const QString& deviceId) const
{
    QMutexLocker lock(&m_mutex);
    const Entry* entry = findLocked(deviceId);
    return entry ? entry->phoneId : QString();
}

PhoneInfo ServiceDevices::phoneForServerToken(const QString& serverToken) const
{
    // A row lacking a token reads as an empty string, so an empty token would otherwise match it.
    if (serverToken.isEmpty())
        return PhoneInfo();
    QString phoneId;
    {
        // The inner block ends the lock before the farm is asked, so a slow farm does not hold up
        // other users of the rows. Rows without a phone are passed over, and the first match in
        // list order wins.
        QMutexLocker lock(&m_mutex);
        for (const Entry& entry : m_entries) {
            if (!entry.phoneId.isEmpty() && entry.row.value(serverTokenKey).toString() == serverToken) {
                phoneId = entry.phoneId;
                break;
            }
        }
    }
    // A phone removed from the farm since gives an empty id.
    return phoneId.isEmpty() ? PhoneInfo() : m_phones.phone(phoneId);
}

// Builds "D" and the counter padded to eight digits, so 7 becomes "D00000007". The counter only
// goes up, so removing a device does not free its number for a later row.
QString ServiceDevices::nextIdLocked()
{
    QString deviceId;
    do {
        ++m_lastId;
        deviceId = QStringLiteral("D%1").arg(m_lastId, 8, 10, QLatin1Char('0'));
    } while (m_index.contains(deviceId));  // a hand-added row may have taken it
    return deviceId;
}

QJsonObject ServiceDevices::newRowLocked(const QString& name, int order, int status, const QString& expiry)
{
    // Has to come before the row is built, because "ID" reads the m_lastId this call advances. The
    // id is not in the index yet; the caller must pass the row to appendLocked() under the same
    // lock.
    const QString deviceId = nextIdLocked();
    return {{QStringLiteral("ID"), m_lastId},
            {deviceIdKey, deviceId},
            {QStringLiteral("Name"), name},
            {groupIdKey, 0},
            {QStringLiteral("OrdinalNumber"), order},
            {statusKey, status},
            {serverTokenKey, randomServerToken()},
            {QStringLiteral("ExpirationTime"), expiry},
            {QStringLiteral("ProductType"), 1},
            {QStringLiteral("ManufacturerType"), 0},
            {QStringLiteral("DataCenterID"), 1},
            {QStringLiteral("CustomTypeID"), 1}};
}

void ServiceDevices::appendLocked(Entry entry)
{
    // The index comes first: the size before the push is the new entry's position, and the id must
    // be read before the entry is moved.
    m_index.insert(entry.row.value(deviceIdKey).toString(), m_entries.size());
    m_entries.push_back(std::move(entry));
}

const ServiceDevices::Entry* ServiceDevices::findLocked(const QString& deviceId) const
{
    const auto found = m_index.constFind(deviceId);
    // The pointer leads into the vector, so it is valid only while the mutex is held and no entry
    // is added or removed.
    return found == m_index.constEnd() ? nullptr : &m_entries[*found];
}

ServiceDevices::Entry* ServiceDevices::findLocked(const QString& deviceId)
{
    // Casting const away is allowed here because this overload runs on a non-const object.
    return const_cast<Entry*>(std::as_const(*this).findLocked(deviceId));
}

bool ServiceDevices::hasPhoneLocked(const QString& phoneId) const
{
    // Scans all entries, since the index knows device ids and not phones.
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
                       [&phoneId](const Entry& entry) { return entry.phoneId == phoneId; });
}

void ServiceDevices::setValue(const QString& deviceId, const QString& key, const QJsonValue& value)
{
    // Takes the mutex itself, so a method that already holds it must not call this. An unknown
    // device id changes nothing.
    QMutexLocker lock(&m_mutex);
    if (Entry* entry = findLocked(deviceId))
        entry->row.insert(key, value);
}
