#pragma once
// The service calls of a device's stream: the connection data of a cloud phone and the screen-cast report.

#include <QString>

class HttpApiClient;

enum class ConnectInfoResult {
    Ok,
    Failed,
    NoUserUuid, // the account data has not been fetched yet: not the device's fault, ask again later
};

// The four-field connection text (instance code, host, port, session key) from a getPhoneConnectInfo reply;
// empty when a value is missing.
QString connectionFromReply(const QString& reply);

// The connection text for a device's server token; the partner credential gets the vendor's test connection.
ConnectInfoResult fetchVendorConnectInfo(const QString& serverToken, QString& out);

// The vendor's test connection, "set.ini" key "vendorTestConnection" over the built-in default.
QString vendorTestConnection();

// Reports that this client casts the device (type "1" when `first`, else "2"). True when the service
// answers that the device may reconnect or is cast elsewhere; `message` holds the service's message.
bool requestDeviceScreenCast(HttpApiClient* client, const QString& deviceId, QString& message, bool first);

// The same report on the device pool, answer ignored.
void postDeviceScreenCast(const QString& deviceId);
