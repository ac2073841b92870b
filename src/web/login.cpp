/*
 * Puts the service's login page in a frameless window and turns the address the page moves to into
 * a session. The view's urlChanged reaches onUrlChanged, which stores a captured token, starts the
 * session and then accepts the dialog. LoginFromToken starts the same session without touching the
 * dialog. The account slots pass straight on to accountSync, and isTokenValid to keeper.
 */
#include "login.h"

#include "globals.h"
#include "screenplacement.h"
#include "serviceaddress.h"
#include "servicepage.h"
#include "ui_login.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>

Login::Login(QWidget* parent) : QDialog(parent), form(new Ui::Login)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Login"));
    form->setupUi(this);
    setUpTitleBar();
    hide();
    // Changing the flags of a widget hides it, so any show has to come after this call.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setUpView();
}

Login::~Login()
{
    // The widgets that setupUi made are children of the dialog and go with it; the form object has
    // no parent and is freed here.
    delete form;
}

void Login::setUpTitleBar()
{
    TitleBar* title = form->title;
    title->parentWindow = this;
    title->exitPrompt = false;
    title->locked = true; // the close button only
    title->initControlBtn(ICON_MIN, ICON_MAX, ICON_MAX_TO_MIN, ICON_CLOSE, {});
    title->titleText = QStringLiteral("Orvanta云手机");
    title->titleCentered = false;
    title->resize(width() - 2, 39);
}

void Login::setUpView()
{
    view = newServiceView(this);

    // Attached before the load: the page hands out its channel when it accepts a navigation, so
    // the login document needs the channel to be set by then.
    bridge = attachBridge(view, this, view->page());
    view->load(QUrl(BASE_URL + QStringLiteral("/static/#/Login")));

    form->frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    form->frame->setLineWidth(1);
    auto* layout = new QVBoxLayout(form->frame);
    layout->setContentsMargins(0, 40, 0, 0); // below the title bar
    layout->addWidget(view);

    connect(view, &QWebEngineView::urlChanged, this, &Login::onUrlChanged);
    QWebEngineCookieStore* cookies = view->page()->profile()->cookieStore();
    connect(cookies, &QWebEngineCookieStore::cookieAdded, this, &Login::onCookieAdded);
    connect(cookies, &QWebEngineCookieStore::cookieRemoved, this, &Login::onCookieRemoved);
}

void Login::showEvent(QShowEvent* event)
{
    // Before the window is mapped: it appears in its place, no larger than the free area (a scaled desktop may
    // have fewer units than the window's designed size); the page scrolls in what it is given.
    resizeOnScreen(this, size());
    // size() is read again after the fit, so a window that had to shrink is centred by its new
    // size.
    moveOnScreen(this, centredOn(QGuiApplication::primaryScreen()->availableGeometry(), size()));
    QDialog::showEvent(event);
}

QWebEngineView* Login::webView() const
{
    return view;
}

AccountSync& Login::account()
{
    return accountSync;
}

TokenKeeper& Login::tokenKeeper()
{
    return keeper;
}

// None of these calls is handed the token, so a captured one is stored through setLoginToken
// before this runs.
void Login::startSession()
{
    accountSync.refreshGroupList();
    accountSync.DownloadGroupKey();
    accountSync.refreshUserInfo();
    keeper.startRefreshing();
    keeper.refreshNow();
}

void Login::LoginFromToken()
{
    startSession();
}

bool Login::isTokenValid()
{
    return keeper.isTokenValid();
}

void Login::onUrlChanged(QUrl newUrl)
{
    // Empty for an address of another origin or without a token, and the dialog goes on waiting.
    // BASE_URL + "/static/?token=abc&x=1#/home" gives "abc".
    const QString token = capturedToken(newUrl, BASE_URL);
    if (token.isEmpty())
        return;
    setLoginToken(token);
    startSession();
    // Comes last, so whoever waits for the dialog's result finds the token stored and the session
    // started.
    accept();
}

void Login::onCookieAdded(QNetworkCookie) {}

void Login::onCookieRemoved(QNetworkCookie) {}

void Login::refreshGroupList()
{
    accountSync.refreshGroupList();
}

void Login::uploadGroupKey()
{
    accountSync.uploadGroupKey();
}

void Login::DownloadGroupKey()
{
    accountSync.DownloadGroupKey();
}

void Login::refreshUserInfo()
{
    accountSync.refreshUserInfo();
}

void Login::refreshSoftwareInfo()
{
    accountSync.refreshSoftwareInfo();
}

SoftwareInfo Login::getSoftwareInfo()
{
    return accountSync.getSoftwareInfo();
}

UserInfo Login::getUserInfo()
{
    return accountSync.getUserInfo();
}
