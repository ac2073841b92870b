/*
 * Asks whether to exit or minimise and keeps the answer in an ini file on request. Two check boxes
 * act as a pair through their toggled slots, and chosenOptions turns them into bits, saving them
 * when the no-prompt box is ticked. The static methods read the file without a dialog, so a caller
 * can ask shouldPrompt first and use exitMode where no prompt is wanted.
 */
#include "exitmsgbox.h"

#include "ownedwindows.h"
#include "ui_exitmsgbox.h"
#include "resources.h"
#include "savenotices.h"
#include "settingssaver.h"

#include <QMouseEvent>
#include <QSettings>

namespace {

// Defined before the keys built from it: initialisation within a file follows this order.
const QString exitGroup = QStringLiteral("ExitOptions/");
const QString exitKey = exitGroup + QStringLiteral("Exit");
const QString minimizeKey = exitGroup + QStringLiteral("Minimize");
const QString noPromptKey = exitGroup + QStringLiteral("NoPrompt");

// Opens the file anew on each call, and yields the default where the key is absent.
bool readExitOption(const QString& key, bool defaultValue)
{
    return QSettings(ExitMsgBox::settingsFile(), QSettings::IniFormat).value(key, defaultValue).toBool();
}

} // namespace

ExitMsgBox::ExitMsgBox(QWidget* parent) : QDialog(parent), ui(new Ui::ExitMsgBoxClass)
{
    initResources();
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    belongTo(this, parent);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(ui->closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->confirmButton, &QPushButton::clicked, this, &QDialog::accept);
    // Connected before the first tick below, so that tick already brings the other box into line.
    connect(ui->checkBoxExit, &QCheckBox::toggled, this, &ExitMsgBox::onCheckBoxExitToggled);
    connect(ui->checkBoxMinimize, &QCheckBox::toggled, this, &ExitMsgBox::onCheckBoxMinimizeToggled);
    ui->titleBar->installEventFilter(this);

    // Exactly one choice is ticked: a kept "Minimize" wins, anything else means exit.
    if (readExitOption(minimizeKey, false))
        ui->checkBoxMinimize->setChecked(true);
    else
        ui->checkBoxExit->setChecked(true);
    ui->checkBoxNoPrompt->setChecked(readExitOption(noPromptKey, false));
}

ExitMsgBox::~ExitMsgBox()
{
    delete ui;
}

// Reading the answer also saves it when the no-prompt box is ticked, so each such call writes
// again. Exit with that box gives 1 | 4 = 5, minimise gives 2 | 4 = 6. Without it the file stays
// untouched.
int ExitMsgBox::chosenOptions()
{
    const bool exit = ui->checkBoxExit->isChecked();
    const bool minimize = ui->checkBoxMinimize->isChecked();
    int bits = (exit ? 1 : 0) | (minimize ? 2 : 0);
    if (ui->checkBoxNoPrompt->isChecked()) {
        // Captures the two answers by value, so the change needs nothing from the dialog when it
        // runs.
        const SettingsChange keep = [exit, minimize](QSettings& settings) {
            settings.setValue(exitKey, exit);
            settings.setValue(minimizeKey, minimize);
            settings.setValue(noPromptKey, true);
        };
        SaveNotices::tell(parentWidget(), SettingsSaver::shared()->saveUntold(settingsFile(), keep));
        bits |= 4;
    }
    return bits;
}

// With no file, Exit defaults to true and the result is 1. A file holding only Minimize=true gives
// 3, so callers must expect both bits.
int ExitMsgBox::exitMode()
{
    return (readExitOption(exitKey, true) ? 1 : 0) | (readExitOption(minimizeKey, false) ? 2 : 0);
}

bool ExitMsgBox::shouldPrompt()
{
    return !readExitOption(noPromptKey, false);
}

const QString& ExitMsgBox::settingsFile()
{
    static const QString file = QStringLiteral("set_cloud.ini");
    return file;
}

// Touches NoPrompt alone; a kept Exit or Minimize stays. promptChange(false) stores true.
SettingsChange ExitMsgBox::promptChange(bool prompt)
{
    return [prompt](QSettings& settings) { settings.setValue(noPromptKey, !prompt); };
}

void ExitMsgBox::onCheckBoxExitToggled(bool checked)
{
    // Acts only when both boxes agree. The nested toggle then finds them different and stops,
    // which ends the recursion.
    if (ui->checkBoxMinimize->isChecked() == checked)
        ui->checkBoxMinimize->setChecked(!checked);
}

void ExitMsgBox::onCheckBoxMinimizeToggled(bool checked)
{
    if (ui->checkBoxExit->isChecked() == checked)
        ui->checkBoxExit->setChecked(!checked);
}

bool ExitMsgBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != ui->titleBar)
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // Where the pointer holds the window: a press at (500, 300) on a window at (400, 250)
            // keeps (100, 50), and moving to (520, 310) puts the window at (420, 260).
            dragOffset = mouse->globalPos() - frameGeometry().topLeft();
            return true;
        }
    } else if (event->type() == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A move event carries no button() of its own, so the held buttons are tested.
        if (mouse->buttons() & Qt::LeftButton) {
            move(mouse->globalPos() - dragOffset);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
