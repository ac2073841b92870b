#pragma once
// The chip of one app ticked in the app picker: icon, name and a "×" that asks for the app to be unticked.

#include <QPixmap>
#include <QString>
#include <QWidget>

class TagWidget : public QWidget {
    Q_OBJECT
public:
    // A null icon shows none.
    TagWidget(QString text, QString pkg, QPixmap icon, QWidget* parent);

signals:
    void closeClicked(QString pkg);

private:
    QString pkg;
};
