// The updater: started by the client with the release address, both version numbers, the client's
// process id and, optionally, the client's file name. Exit status 0 only when the whole release was
// installed; 1 after a failure or a cancel, 2 for a wrong command line.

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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    installQtTranslation();
    initResources();
    MyMessageBox::setLook(updaterLook());
    MainWindow window(argc, argv);
    if (!window.argumentsValid())
        return 2;
    window.show();
    const int result = app.exec();
    return result == 0 && window.updateInstalled() ? 0 : 1;
}
