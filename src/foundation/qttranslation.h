#pragma once
// Qt's own texts (file dialog, text boxes' context menus, standard buttons) in Chinese, as the rest of the
// client speaks.

// Loads "qtbase_zh_CN" from the application folder's "translations", else from Qt's own translations folder,
// and installs it on the running application. False when neither holds it: Qt's texts then stay English.
bool installQtTranslation();
