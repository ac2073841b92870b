/*
 * Builds the panel from one table that pairs each button with its title, icon and outgoing signal.
 * A loop applies the rows, so a click passes straight through to the panel's signal without a slot
 * in between. Only the height and the two phone-stepping buttons change after construction.
 */
#include "morebuttons.h"

#include "buttonlook.h"
#include "resources.h"
#include "ui_morebuttons.h"

MoreButtons::MoreButtons(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::MoreButtonsClass)
{
    initResources();
    ui->setupUi(this);
    // CoverWindow includes the window bit, so the panel is a top-level window even when it has a
    // parent.
    setWindowFlags(Qt::CoverWindow | Qt::FramelessWindowHint);
    resize(82, height());
    const struct {
        MyButtonHorizon* button;
        QString title;
        QString icon;
        void (MoreButtons::*signal)();
    } buttons[] = {
        {ui->btn_vol1, QStringLiteral("音量加"), QStringLiteral(":/resource/btn/btn_vol1.png"), &MoreButtons::sigVolUp},
        {ui->btn_vol2, QStringLiteral("音量减"), QStringLiteral(":/resource/btn/btn_vol2.png"), &MoreButtons::sigVolDown},
        {ui->btn_last, QStringLiteral("上一台"), QStringLiteral(":/resource/btn/btn_last.png"), &MoreButtons::sigLast},
        {ui->btn_next, QStringLiteral("下一台"), QStringLiteral(":/resource/btn/btn_next.png"), &MoreButtons::sigNext},
        {ui->btn_shake, QStringLiteral("摇一摇"), QStringLiteral(":/resource/btn/btn_shake.png"), &MoreButtons::sigShake},
        {ui->btn_swipe_up, QStringLiteral("上滑"), QStringLiteral(":/resource/btn/btn_up.png"), &MoreButtons::sigSwipeUp},
        {ui->btn_swipe_down, QStringLiteral("下滑"), QStringLiteral(":/resource/btn/btn_down.png"), &MoreButtons::sigSwipeDown},
        {ui->btn_swipe_left, QStringLiteral("左滑"), QStringLiteral(":/resource/btn/btn_left.png"), &MoreButtons::sigSwipeLeft},
        {ui->btn_swipe_right, QStringLiteral("右滑"), QStringLiteral(":/resource/btn/btn_right.png"), &MoreButtons::sigSwipeRight},
    };
    for (const auto& entry : buttons) {
        entry.button->setTitle(entry.title);
        entry.button->setIcon(loadPicture(entry.icon));
        // The member pointer from the table is the receiver here: one signal is connected directly
        // to another.
        connect(entry.button, &MyButtonHorizon::clicked, this, entry.signal);
    }
    QString frameSheet = QStringLiteral("QFrame{\n\t\t\t\t\t\tbackground-color:#808080;\n\t\t\t\t\t\t}\n\t\t\t\t\t\t"
                                        "QFrame#frame{\n\t\t\t\t\t\tbackground-color:#808080;\n\t\t\t\t\t\t"
                                        "border: 1px solid #808080;\n\t\t\t\t\t}");
    // #808080 serves as a placeholder in the sheet. replace() edits frameSheet in place and swaps
    // all three occurrences for the theme's colour, which is read once, at construction.
    ui->frame->setStyleSheet(frameSheet.replace(QStringLiteral("#808080"), controlButtonColor().name()));
}

MoreButtons::~MoreButtons()
{
    delete ui;
}

void MoreButtons::setSimple(bool simple)
{
    ui->btn_last->setVisible(!simple);
    ui->btn_next->setVisible(!simple);
    // The 60 px difference equals the two hidden buttons at 30 px each.
    setFixedHeight(simple ? 222 : 282);
}
