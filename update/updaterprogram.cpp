#include "updaterprogram.h"

#include "leakcheck.h"
#include "mainwindow.h"
#include "mymessagebox.h"
#include "qttranslation.h"
#include "resources.h"

#include <QApplication>

namespace {

MessageBoxLook updaterLook()
{
    MessageBoxLook look;
    look.titlePointSize = 9;
    look.secondIcon = QStringLiteral(":/resource/msg/MyMessageBox/information.png");
    look.labelStyle = QStringLiteral("font-family:Microsoft YaHei;\nfont:9pt;");
    look.buttonStyle = QStringLiteral(
        "QPushButton{background-color:#4A708B;color:white;border:none;border-radius:3px;font:9pt;}"
        "QPushButton:hover{background-color:#3A608B;}");
    return look;
}

// The exit code of the update's window: 0 once the whole release is installed.
int runWindow(QApplication& app, int argc, char** argv, const UpdateHooks& hooks)
{
    MainWindow window(argc, argv);
    if (!window.argumentsValid())
        return 2;
    window.setHooks(hooks);
    window.show();
    const int result = app.exec();
    // After a close the update may still be putting its files in place: its end decides.
    const bool installed = window.finishUpdate();
    return result == 0 && installed ? 0 : 1;
}

} // namespace

int runUpdater(int argc, char** argv, const UpdateHooks& hooks)
{
    QApplication app(argc, argv);
    installQtTranslation();
    initResources();
    MyMessageBox::setLook(updaterLook());
    const int code = runWindow(app, argc, argv, hooks);
    checkLeaksBeforeEngineEnds();
    return code;
}
