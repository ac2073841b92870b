#pragma once
// Title bar of the styled frameless windows (BaseWindow, MyMessageBox): icon, title and four buttons,
// styled by ":/resource/msg/MyTitle.css"; dragging it moves the parent window.

#include <QPoint>
#include <QSize>
#include <QWidget>

class QLabel;
class QPushButton;

class MyTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit MyTitleBar(QWidget* parent);

    // Replaces the bar's style sheet with ":/resource/msg/<name>.css".
    void loadStyleSheet(const QString& name);
    void setBackgroundColor(int r, int g, int b);
    // 0: minimise and close; 1: minimise, maximise and close; 2: close only; other: every button.
    void setButtonType(int type);
    void setTitleContent(const QString& text, int pointSize);
    // The bar keeps its width at the parent's width minus this.
    void setWindowBorderWidth(int width);
    void saveRestoreInfo(const QPoint& pos, const QSize& size);
    void getRestoreInfo(QPoint& pos, QSize& size) const;

signals:
    void signalButtonMinClicked();
    void signalButtonRestoreClicked();
    void signalButtonMaxClicked();
    void signalButtonCloseClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onButtonMinClicked();
    void onButtonRestoreClicked();
    void onButtonMaxClicked();
    void onButtonCloseClicked();

private:
    QPushButton* makeButton(const QString& name, const QString& toolTip);
    void showRestoreButton(bool restore);
    // A plain title longer than its room ends in "…"; the whole title is the tool tip then.
    void elideTitle();

    QLabel* iconLabel;
    QLabel* titleLabel;
    QPushButton* buttonMin;
    QPushButton* buttonRestore;
    QPushButton* buttonMax;
    QPushButton* buttonClose;
    int colorR = 153;
    int colorG = 153;
    int colorB = 153;
    QPoint restorePos;
    QSize restoreSize;
    bool isPressed = false;
    QPoint startMovePos;
    int buttonType = 1;
    int windowBorderWidth = 0;
    QString fullTitle;
};
