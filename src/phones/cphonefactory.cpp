/*
 * Parses the string only to check it; the new connection does not receive it, so the caller must
 * still set it as the token.
 */
#include "cphonefactory.h"

#include "cloudconnectionstring.h"
#include "cphonesw.h"

CPhoneFactory* CPhoneFactory::instance()
{
    static CPhoneFactory* const factory = new CPhoneFactory; // lives until the process ends
    return factory;
}

QPointer<CloudPhoneBaseSpace::CloudPhoneBase> CPhoneFactory::create(const QString& connection, QObject* parent)
{
    if (!CloudConnectionString::parse(connection))
        return nullptr;
    return new CPhoneSW(parent);
}
