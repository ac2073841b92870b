#pragma once
// The client's pictures and style sheets (resource/*.qrc) are compiled into a static library, so they
// are registered explicitly before the first one is loaded.

#include <QPixmap>
#include <QString>

#include <optional>

// Registers every resource file once; safe to call from any constructor.
void initResources();

// The picture at `path`; a picture that cannot be loaded is logged and gives a null pixmap.
QPixmap loadPicture(const QString& path);

// The text of the style sheet ":/resource/msg/<name>.css" up to its first NUL; nullopt when it does not open.
std::optional<QString> styleSheetText(const QString& name);
