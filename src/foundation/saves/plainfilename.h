#pragma once
// The one rule for names that become part of a file path (screenshots, uploads): a plain file name that
// stays in its folder.

#include <QChar>
#include <QString>

// Separators, control characters and the characters file systems reserve.
bool unfitForFileName(QChar c);

// `name` with each unfit character turned into "_", and each dot that would lead the name or follow another
// dot as well: no separators, no "..", no leading dot; the other dots stay.
QString plainFileName(const QString& name);
