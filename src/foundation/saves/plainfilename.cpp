/*
 * Swaps unfit characters one for one, so the length stays and different names can collide: "a:b"
 * and "a?b" both give "a_b".
 */
#include "plainfilename.h"

bool unfitForFileName(QChar c)
{
    static const QString reserved = QStringLiteral(":/\\<>\"|?*");
    return c.unicode() < 0x20 || c.unicode() == 0x7f || reserved.contains(c);
}

QString plainFileName(const QString& name)
{
    QString plain = name;
    for (int i = 0; i < plain.size(); ++i) {
        // Looks at the previous character as already replaced, so "a...b" becomes "a._.b".
        const bool strayDot = plain[i] == QLatin1Char('.') && (i == 0 || plain[i - 1] == QLatin1Char('.'));
        if (strayDot || unfitForFileName(plain[i]))
            plain[i] = QLatin1Char('_');
    }
    return plain;
}
