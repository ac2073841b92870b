/*
 * Asks the question in a window-modal dialog and blocks the caller in a local event loop. The
 * button slots record a choice and close the dialog; the close or hide event ends the loop, and
 * exec() then returns the recorded choice.
 */
#include "newphonedlg.h"

#include "globals.h"
#include "ownedwindows.h"
#include "resources.h"
#include "ui_newphonedlg.h"

#include <QCloseEvent>
#include <QEventLoop>

NewPhoneDlg::NewPhoneDlg(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::NewPhoneDlg)
{
    initResources();
    ui->setupUi(this);
    TitleBar* bar = ui->title;
    bar->parentWindow = this;
    bar->exitPrompt = false;
    bar->locked = true;
    bar->initControlBtn(ICON_MIN, ICON_MAX, ICON_MAX_TO_MIN, ICON_CLOSE, {});
    bar->titleText = QStringLiteral("一键新机");
    bar->titleCentered = false;
    bar->resize(width() - 2, 39);
    setWindowFlag(Qt::FramelessWindowHint);
    belongTo(this, parent);
    connect(ui->btn_rand, &QPushButton::clicked, this, &NewPhoneDlg::onRandClicked);
    connect(ui->btn_spec, &QPushButton::clicked, this, &NewPhoneDlg::onSpecClicked);
}

NewPhoneDlg::~NewPhoneDlg()
{
    delete ui;
}

int NewPhoneDlg::exec()
{
    // Closing without a button leaves this value, and a dialog run again does not repeat its
    // earlier answer.
    result = Closed;
    // Must precede show(): a modality set on a visible window does not take effect until it is
    // shown again.
    setWindowModality(Qt::WindowModal);
    show();
    QEventLoop waiting(this);
    loop = &waiting;
    waiting.exec();
    // The loop lives on this stack frame, so a later close or hide must not find its address.
    loop = nullptr;
    return result;
}

int NewPhoneDlg::ask(QWidget* parent, QString title, QString text)
{
    NewPhoneDlg dialog(parent);
    dialog.setWindowTitle(title);
    dialog.ui->title->titleText = title;
    dialog.setContentText(text);
    return dialog.exec();
}

void NewPhoneDlg::setContentText(QString contentText)
{
    ui->label_content->setText(contentText);
}

void NewPhoneDlg::onRandClicked()
{
    result = RandomModel;
    close();
}

void NewPhoneDlg::onSpecClicked()
{
    result = SpecifiedModel;
    close();
}

void NewPhoneDlg::closeEvent(QCloseEvent* event)
{
    endWait();
    event->accept();
}

void NewPhoneDlg::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    endWait();
}

// One closing can arrive here twice, from the close event and then the hide event; the second exit
// changes nothing.
void NewPhoneDlg::endWait()
{
    if (loop)
        loop->exit(0);
}
