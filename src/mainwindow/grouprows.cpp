/*
 * Builds a row's text from group key and count and takes it apart again: "noGroup" and 3 give
 * "未分组(3)", which reads back as the same pair.
 */
#include "grouprows.h"

namespace {

const QString noGroupName = QStringLiteral("未分组");
const QString noGroupKey = QStringLiteral("noGroup");

} // namespace

QString groupKeyOfRow(const QString& rowText)
{
    // The last bracket, since a name may hold its own: "A(1)(5)" is group "A(1)".
    const int bracket = rowText.lastIndexOf(QLatin1Char('('));
    const QString name = bracket < 0 ? rowText : rowText.left(bracket);
    return name == noGroupName ? noGroupKey : name;
}

QString groupRowText(const QString& key, int count)
{
    return QStringLiteral("%1(%2)").arg(key == noGroupKey ? noGroupName : key).arg(count);
}

int groupRowCount(const QString& rowText)
{
    const int bracket = rowText.lastIndexOf(QLatin1Char('('));
    if (bracket < 0)
        return 0;
    QString count = rowText.mid(bracket + 1);
    count.chop(1);
    // Text that is no number also gives 0.
    return count.toInt();
}
