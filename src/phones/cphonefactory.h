#pragma once

#include "cloudphonebase.h"

#include <QObject>
#include <QPointer>

// Builds the stream connection of a cloud phone from its connection string.
class CPhoneFactory : public QObject {
    Q_OBJECT
public:
    static CPhoneFactory* instance();

    // A new connection owned by `parent`, or null when `connection` is not a valid connection string.
    QPointer<CloudPhoneBaseSpace::CloudPhoneBase> create(const QString& connection, QObject* parent);

private:
    CPhoneFactory() = default;
};
