/*
 * Holds the client's service addresses, resource paths and login state, and masks the login token
 * in text. Origins come from an environment variable or a placeholder, stripped of trailing
 * slashes. The token and the user lie behind one mutex and are handed out as copies. To redact a
 * text, such a copy of the token is turned into a regular expression covering the forms of its
 * characters, and the matches are replaced by the masked token.
 */
#include "globals.h"

#include "crashdump.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTextCodec>
#include <QUrl>

#include <mutex>

namespace {

QString originFromEnvironment(const char* variable, const QString& placeholder)
{
    const QString fromEnv = qEnvironmentVariable(variable);
    QString origin = fromEnv.isEmpty() ? placeholder : fromEnv;
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

// Guards both values below, but each setter takes it by itself: between setLoginToken and
// setUserInfo a reader gets the new token with the old user.
std::mutex loginStateMutex;
QString currentToken;
UserInfo currentUser;

} // namespace

const QString APP_VERSION = QStringLiteral("v3.2.54");
QString BASE_URL = originFromEnvironment("ORVANTA_BASE_URL", QStringLiteral("https://service.orvanta.invalid"));
QString BASE_URL_ALT = BASE_URL;

void setServiceOrigin(const QString& origin)
{
    BASE_URL = origin;
    while (BASE_URL.endsWith(QLatin1Char('/')))
        BASE_URL.chop(1);
    BASE_URL_ALT = BASE_URL;
}

QString productSiteOrigin()
{
    // The variable is read at the first call only; a later change of the environment has no effect
    // in this process.
    static const QString origin = originFromEnvironment("ORVANTA_SITE_URL", QStringLiteral("https://www.orvanta.invalid"));
    return origin;
}

QString productSiteDomain()
{
    return QUrl(productSiteOrigin()).host();
}

QString makerHostOrigin()
{
    static const QString origin = originFromEnvironment("ORVANTA_MAKER_URL", QStringLiteral("http://static.orvanta.invalid"));
    return origin;
}

const QString ICON_CLOSE = QStringLiteral(":/resource/close.png");
const QString ICON_MAX = QStringLiteral(":/resource/max.png");
const QString ICON_MAX_TO_MIN = QStringLiteral(":/resource/maxTomin.png");
const QString ICON_MIN = QStringLiteral(":/resource/min.png");

QTextCodec* const gbkCodec = QTextCodec::codecForName("GBK");

QString partnerCredential()
{
    static const QString builtIn = QStringLiteral(
        "5f0c2e9a7b3d41e68a9c0f12d4b7e3a6-k3v9q2m7x4t8w1z6r5p0n2c7h9,"
        "c81e728d9d4c2f636f067f89cc14862c");
    return QSettings(QStringLiteral("set.ini"), QSettings::IniFormat)
        .value(QStringLiteral("partnerCredential"), builtIn)
        .toString();
}

QString loginToken()
{
    std::lock_guard<std::mutex> lock(loginStateMutex);
    return currentToken;
}

void setLoginToken(const QString& token)
{
    const QByteArray utf8 = token.toUtf8();
    // The mutex is not recursive, so nothing called while it is held may ask for loginToken().
    std::lock_guard<std::mutex> lock(loginStateMutex); // the crash handler's copy follows in the same order
    currentToken = token;
    CrashDump::setToken(utf8.constData());
}

UserInfo userInfo()
{
    std::lock_guard<std::mutex> lock(loginStateMutex);
    return currentUser;
}

void setUserInfo(const UserInfo& info)
{
    std::lock_guard<std::mutex> lock(loginStateMutex);
    currentUser = info;
}

QString maskSecret(const QString& secret)
{
    return secret.left(4) + QStringLiteral("…");
}

namespace {

// Every form one character of a secret can take in a reply: itself, JSON-escaped ("\u002f", "\/") or
// percent-encoded, the hex digits in either case.
QString characterForms(QChar c)
{
    QStringList forms{QRegularExpression::escape(QString(c)),
                      QStringLiteral("\\\\u(?i:%1)").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'))};
    if (c == QLatin1Char('/') || c == QLatin1Char('"') || c == QLatin1Char('\\'))
        forms << QStringLiteral("\\\\") + QRegularExpression::escape(QString(c));
    QString percent;
    for (const char byte : QString(c).toUtf8())
        percent += QStringLiteral("%(?i:%1)").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0'));
    forms << percent;
    return QStringLiteral("(?:") + forms.join(QLatin1Char('|')) + QLatin1Char(')');
}

// Built once per token and thread: every log line of a transfer goes through it.
const QRegularExpression& secretPattern(const QString& secret)
{
    thread_local QString builtFor;
    thread_local QRegularExpression pattern;
    // A new thread starts with an empty pattern and so builds its own. The returned reference is
    // to that thread's object, which a call with another secret overwrites.
    if (builtFor != secret || !pattern.isValid() || pattern.pattern().isEmpty()) {
        QString text;
        for (const QChar c : secret)
            text += characterForms(c);
        pattern = QRegularExpression(text);
        pattern.optimize();
        builtFor = secret;
    }
    return pattern;
}

} // namespace

QString redactToken(const QString& text)
{
    const QString token = loginToken();
    // An empty token would make an empty pattern, which matches at every position and would
    // scatter the mask through the text.
    if (token.isEmpty())
        return text;
    return QString(text).replace(secretPattern(token), maskSecret(token));
}

QString programFileName(const QString& baseName)
{
#ifdef Q_OS_WIN
    return baseName + QStringLiteral(".exe");
#else
    return baseName;
#endif
}
