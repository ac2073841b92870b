/*
 * Edits a group's name and hot key in two line edits, which the setters fill and the getters read
 * back. Key presses in the key field pass through eventFilter to captureKey, which writes the
 * whole combination as text. Confirming ends in accept().
 */
#include "groupedit.h"

#include "editdialog.h"
#include "setting.h"
#include "ui_groupedit.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace {

// Leaves out the keypad flag, so Ctrl with the keypad's 5 becomes "Ctrl+5", without "Num".
constexpr Qt::KeyboardModifiers heldModifiers = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

} // namespace

GroupEdit::GroupEdit(QWidget* parent) : QDialog(parent), form(new Ui::GroupEdit)
{
    form->setupUi(this);
    prepareEditDialog(this, form->title, QStringLiteral("修改分组名称与快捷键"));
    form->lineEdit_key->installEventFilter(this);
    connect(form->lineEdit_name, &QLineEdit::returnPressed, this, &GroupEdit::on_btn_ok_clicked);
    connect(form->lineEdit_key, &QLineEdit::returnPressed, this, &GroupEdit::on_btn_ok_clicked);
    connect(form->btn_cancle, &QPushButton::clicked, this, &QDialog::reject);
}

GroupEdit::~GroupEdit()
{
    delete form;
}

void GroupEdit::setName(QString name)
{
    form->lineEdit_name->setText(name);
}

void GroupEdit::setKey(QString key)
{
    form->lineEdit_key->setText(key);
}

QString GroupEdit::name()
{
    return form->lineEdit_name->text();
}

QString GroupEdit::key()
{
    return form->lineEdit_key->text();
}

void GroupEdit::disableName(bool disable)
{
    form->lineEdit_name->setEnabled(!disable);
}

// setupUi connects slots by their on_object_signal names, so this name has to match the button's.
void GroupEdit::on_btn_ok_clicked()
{
    acceptedName = name();
    acceptedKey = key();
    accept();
}

void GroupEdit::setAddTitle()
{
    setEditDialogTitle(this, form->title, QStringLiteral("添加分组名称与快捷键"));
}

bool GroupEdit::captureKey(QKeyEvent* event)
{
    if (Setting::clearsHotKey(event->key()))
        form->lineEdit_key->clear();
    else
        form->lineEdit_key->setText(
            QKeySequence(event->key() | int(event->modifiers() & heldModifiers)).toString(QKeySequence::PortableText));
    // True consumes the press; otherwise the line edit would handle the key as typing too.
    return true;
}

bool GroupEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == form->lineEdit_key && event->type() == QEvent::KeyPress && form->lineEdit_key->hasFocus())
        return captureKey(static_cast<QKeyEvent*>(event));
    return false;
}

void GroupEdit::showEvent(QShowEvent* event)
{
    // Before the base handler, because QDialog places a dialog itself when it has not been moved
    // yet.
    moveToPointer(this);
    QDialog::showEvent(event);
}
