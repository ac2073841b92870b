#pragma once
// The frameless dialog every service popup shares: the title bar over one web view, a bridge "bridge" on the
// page's channel, and optionally the loading overlay between them. The bridge has no target view: these
// pages ask it for their device list themselves.

#include <QDialog>

class LoadingWidget;
class QFrame;
class QWebEngineView;
class TitleBar;
class WebBridge;

class WebDialog : public QDialog {
    Q_OBJECT
public:
    struct Shape {
        QString objectName;
        QSize size;
        QString caption;
        bool loadingOverlay = false;
        bool blackBackdrop = false; // the view's Window role black, as behind the overlay
    };

    WebDialog(QWidget* parent, const Shape& shape);

    QWebEngineView* webView() const { return view; }
    WebBridge* webBridge() const { return bridge; }
    TitleBar* titleBar() const { return title; }
    LoadingWidget* loadingOverlay() const { return loading; }
    // An origin besides the service's that pages in the dialog may go to; its pages get no bridge.
    void allowOrigin(const QString& origin);

protected:
    // Overlay up and view hidden while a page loads; the reverse once it announced itself.
    void showLoading(bool loadingShown);

    QFrame* frame = nullptr;
    TitleBar* title = nullptr;
    LoadingWidget* loading = nullptr; // null without an overlay
    QWebEngineView* view = nullptr;
    WebBridge* bridge = nullptr;

private:
    void setUpTitleBar(const QString& caption);
};

// Loads `url` in `view`, or reloads it when the view shows that address already: setting the same address with
// a fragment is a same-document navigation that loads nothing, and a second load right after the first races
// it (a late one takes the view back to an earlier page).
void loadOrReload(QWebEngineView* view, const QUrl& url);

// The Window role black in all colour groups: the pages' backdrop before they paint.
void paintWindowBlack(QWidget* widget);
