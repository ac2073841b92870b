/*
 * Builds a frameless dialog whose bordered frame stacks a title bar, an optional loading overlay
 * and a web view, then ties a bridge to the view's page. With an overlay the view starts hidden,
 * and showLoading() later swaps the two. Navigation goes through loadOrReload(), which picks a
 * reload when the address is already the view's.
 */
#include "webdialog.h"

#include "globals.h"
#include "loadingwidget.h"
#include "ownedwindows.h"
#include "screenplacement.h"
#include "servicepage.h"
#include "titlebar.h"
#include "webbridge.h"

#include <QFrame>
#include <QGridLayout>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

// Changes a copy of the palette and sets it back, so the widget's other roles keep their colours.
void paintWindowBlack(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget->setPalette(palette);
}

WebDialog::WebDialog(QWidget* parent, const Shape& shape) : QDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(shape.objectName);
    resizeOnScreen(this, shape.size);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    // The selector names this frame, since child widgets inherit style sheets and a plain QFrame
    // rule would draw the border around them too.
    frame->setStyleSheet(QStringLiteral("QFrame#frame { border: 1px solid #808080; }"));
    grid->addWidget(frame, 0, 0);
    title = new TitleBar(frame);
    title->setObjectName(QStringLiteral("title"));
    title->setGeometry(1, 1, 371, 40);
    title->setFixedHeight(40);
    setUpTitleBar(shape.caption);

    hide();
    setWindowTitle(shape.caption);
    setWindowFlag(Qt::FramelessWindowHint);
    belongTo(this, parent);

    view = newServiceView(this);
    view->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(1);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(title);
    if (shape.blackBackdrop)
        paintWindowBlack(view);
    if (shape.loadingOverlay) {
        loading = new LoadingWidget(frame);
        loading->setStyleSheet(QStringLiteral("background-color: white;"));
        paintWindowBlack(loading);
        column->addWidget(loading);
        // Overlay and view share the column below the title bar; hiding the view leaves that space
        // to the overlay until showLoading(false).
        view->hide();
    }
    column->addWidget(view);
    // The bridge belongs to the dialog, its channel to the page, so the channel goes when the page
    // does.
    bridge = attachBridge(view, this, view->page());
}

void WebDialog::allowOrigin(const QString& origin)
{
    servicePageOf(view)->allowOrigin(origin);
}

void WebDialog::setUpTitleBar(const QString& caption)
{
    title->parentWindow = this;
    title->exitPrompt = false;
    title->initControlBtn(ICON_MIN, ICON_MAX, ICON_MAX_TO_MIN, ICON_CLOSE, {});
    title->locked = false;
    title->titleText = caption;
    title->titleCentered = false;
    // Leaves one pixel on either side for the frame's border: a dialog 400 wide gets a bar of 398.
    // It reads width(), so the dialog must have its size before.
    title->resize(width() - 2, 39);
    title->move(1, 1);
}

void loadOrReload(QWebEngineView* view, const QUrl& url)
{
    // The view's own reload goes back to the address the document was first loaded from, before any change of
    // its hash route; the page's reload keeps the address it shows.
    if (view->url() == url)
        view->page()->runJavaScript(QStringLiteral("location.reload();"));
    else
        view->setUrl(url);
}

void WebDialog::showLoading(bool loadingShown)
{
    // Without an overlay the view is still hidden while loading, and the space below the title bar
    // stays empty.
    if (loading)
        loading->setVisible(loadingShown);
    view->setVisible(!loadingShown);
}
