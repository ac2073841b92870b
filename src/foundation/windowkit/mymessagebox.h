#pragma once
// The program's message box: a warning, a question, a notice that closes itself or a prompt for one line
// of text. showMyMessageBox builds, runs and frees one; a box a caller builds itself stays alive until
// its parent goes, so the caller can read inputText after exec.

#include "basewindow.h"

#include <QString>

class KeyHold;
class QEventLoop;

namespace Ui {
class MyMessageBox;
}

// How a program's boxes look: the client keeps the defaults, the updater sets its own once at start.
struct MessageBoxLook {
    int titlePointSize = 10;
    QString secondIcon = QStringLiteral(":/resource/msg/MyMessageBox/question.png"); // icon type 2
    QString labelStyle;  // icon and text labels; empty: the box's style sheet
    QString buttonStyle; // both buttons; empty: the box's style sheet
};

class MyMessageBox : public BaseWindow {
    Q_OBJECT
public:
    explicit MyMessageBox(QWidget* parent);
    ~MyMessageBox() override;

    void setTitle(const QString& title, int pointSize);
    void setContent(const QString& text);
    // A line below the text, before the box shows.
    void addLine(const QString& line);
    // Whether the box has been shown, whether or not it is still open.
    bool hasShown() const { return shown; }
    // 0 no icon, 1 warning, 2 question, 3 text prompt.
    void setIconType(int type);
    // 0 "确定"; 1 "确定" and "取消"; 3 "随机修改机型" and "指定修改机型".
    void setButtonType(int type);
    // Shows the box window-modal in its turn (BoxQueue) and waits until it closes: 0 first button, 1 second button or any other
    // close (2 and 3 with button set 3). 1 as well when the box is destroyed while it waits.
    int exec();

    // Modal: the answer of exec. Non-modal: shows the box in its turn, which frees itself on close, and returns -1.
    // With autoCloseMs > 0 the box closes itself that long after it first showed, however long it waited its turn.
    static int showMyMessageBox(QWidget* parent, const QString& title, const QString& text, int iconType,
                                int buttonType, bool modal, int autoCloseMs);
    // Not modal, with "确定": a box that frees itself on close, not shown yet: the caller opens it
    // (BoxQueue::openInTurn), and may add lines to it until then.
    static MyMessageBox* notice(QWidget* parent, const QString& title, const QString& text, int iconType);
    // The title centred and bold; title and text are plain text, whatever markup they hold.
    static int showMyMessageBoxCentered(QWidget* parent, const QString& title, const QString& text, int iconType,
                                        int buttonType, bool modal);
    // The same, window-modal with "确定", without waiting for the answer: shown in its turn, it frees itself on
    // close. No loop of its own runs meanwhile, so what waits below the caller goes on.
    static void openCentered(QWidget* parent, const QString& title, const QString& text, int iconType);

    // For every box built afterwards; call on the GUI thread before the first box.
    static void setLook(const MessageBoxLook& look);

    QString inputText; // the text of the input line when exec ended

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onOkClicked();
    void onCancelClicked();

private:
    void applyLook();
    // The width stays; the height grows until the wrapped text fits between the title and the buttons.
    void fitHeightToText();
    void placeOverOwner();
    // Moved down and right from `at` while another open box stands there, so two boxes never hide each other.
    QPoint besideOtherBoxes(QPoint at) const;
    static MyMessageBox* create(QWidget* parent, const QString& title, const QString& text, int iconType,
                                int buttonType);
    static MyMessageBox* createCentered(QWidget* parent, const QString& title, const QString& text, int iconType,
                                        int buttonType);
    static int run(MyMessageBox* box, bool modal);

    Ui::MyMessageBox* ui;
    QEventLoop* eventLoop = nullptr;
    int result = 1;
    int buttonType = 0;
    bool shown = false;
    int autoCloseMs = 0; // from the first show on; 0 none
    KeyHold* keyHold; // Enter, Esc and Space count once the box has been on screen for a moment
};
