/*
 * Edits two texts and hands them back only once confirmed. The setters fill the fields. Enter in
 * either field or the slot on_btn_ok_clicked(), which setupUi() ties by name to a child called
 * btn_ok, copies the fields and accepts.
 */
#include "orderedit.h"

#include "editdialog.h"
#include "ui_orderedit.h"

#include <QRegularExpressionValidator>

OrderEdit::OrderEdit(QWidget* parent) : QDialog(parent), form(new Ui::OrderEdit)
{
    form->setupUi(this);
    prepareEditDialog(this, form->title, QStringLiteral("修改设备序号与名称"));
    // A typed letter would otherwise reach the service as the number 0.
    form->lineEdit_order->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), form->lineEdit_order));
    // QLineEdit emits returnPressed only for text its validator accepts. The pattern also matches
    // an empty field, so Enter there confirms an empty number.
    connect(form->lineEdit_order, &QLineEdit::returnPressed, this, &OrderEdit::on_btn_ok_clicked);
    connect(form->lineEdit_name, &QLineEdit::returnPressed, this, &OrderEdit::on_btn_ok_clicked);
    connect(form->btn_cancle, &QPushButton::clicked, this, &QDialog::reject);
}

OrderEdit::~OrderEdit()
{
    delete form;
}

void OrderEdit::setOrder(QString order)
{
    form->lineEdit_order->setText(order);
}

void OrderEdit::setName(QString name)
{
    form->lineEdit_name->setText(name);
}

// The copies are made here only, so after a cancel order() and name() still give the texts of the
// last confirmation.
void OrderEdit::on_btn_ok_clicked()
{
    acceptedOrder = form->lineEdit_order->text();
    acceptedName = form->lineEdit_name->text();
    accept();
}

QString OrderEdit::order()
{
    return acceptedOrder;
}

QString OrderEdit::name()
{
    return acceptedName;
}

void OrderEdit::showEvent(QShowEvent* event)
{
    moveToPointer(this);
    QDialog::showEvent(event);
}
