#pragma once
// Frameless, translucent window with a MyTitleBar whose buttons minimise, maximise, restore and close it.

#include <QWidget>

class MyTitleBar;

class BaseWindow : public QWidget {
    Q_OBJECT
public:
    explicit BaseWindow(QWidget* parent);

protected:
    // Appends ":/resource/msg/<name>.css" to the window's style sheet; a missing file changes nothing.
    void loadStyleSheet(const QString& name);
    void paintEvent(QPaintEvent* event) override;

    MyTitleBar* titleBar;

private slots:
    void onButtonMinClicked();
    void onButtonRestoreClicked();
    void onButtonMaxClicked();
    void onButtonCloseClicked();
};
