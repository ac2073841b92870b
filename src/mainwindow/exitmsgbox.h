#pragma once
// "退出确认": asks whether closing the main panel ends the program or minimises it, and can keep the answer
// in "set_cloud.ini" group "ExitOptions".

#include "settingsfile.h"

#include <QDialog>
#include <QPoint>

namespace Ui {
class ExitMsgBoxClass;
}

class ExitMsgBox : public QDialog {
    Q_OBJECT
public:
    explicit ExitMsgBox(QWidget* parent);
    ~ExitMsgBox() override;

    // Bits: 1 exit, 2 minimise, 4 keep the answer (which is then written; a failure is told over the window).
    int chosenOptions();
    // The kept answer: bit 1 "Exit", bit 2 "Minimize".
    static int exitMode();
    // False once the user asked not to be prompted again.
    static bool shouldPrompt();
    // The file that keeps the answer, and the change of it that stores "NoPrompt" as the negation of `prompt`
    // (the settings dialog's "显示提示窗口").
    static const QString& settingsFile();
    static SettingsChange promptChange(bool prompt);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onCheckBoxExitToggled(bool checked);
    void onCheckBoxMinimizeToggled(bool checked);

private:
    Ui::ExitMsgBoxClass* ui;
    QPoint dragOffset;
};
