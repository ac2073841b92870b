#pragma once
// The sign-in dialog: the service's login page in a web view; the token is taken from the address the page
// goes to after sign-in. Also the keeper of the token's life and of the account calls, which it forwards to
// objects without widgets (AccountSync, TokenKeeper).

#include "accountsync.h"
#include "tokenkeeper.h"

#include <QDialog>
#include <QNetworkCookie>
#include <QUrl>

class QWebEngineView;
class WebBridge;
namespace Ui {
class Login;
}

class Login : public QDialog {
    Q_OBJECT
public:
    explicit Login(QWidget* parent);
    ~Login() override;

    QWebEngineView* webView() const;
    AccountSync& account();
    TokenKeeper& tokenKeeper();

public slots:
    void LoginFromToken();
    bool isTokenValid();

private slots:
    void onUrlChanged(QUrl newUrl);
    void onCookieAdded(QNetworkCookie cookie);
    void onCookieRemoved(QNetworkCookie cookie);

public slots:
    void refreshGroupList();
    void uploadGroupKey();
    void DownloadGroupKey();
    void refreshUserInfo();
    void refreshSoftwareInfo();
    SoftwareInfo getSoftwareInfo();
    UserInfo getUserInfo();

protected:
    // Centred on the screen: the main window, its parent, stays hidden while the user signs in.
    void showEvent(QShowEvent* event) override;

private:
    void setUpTitleBar();
    void setUpView();
    // The account calls and the token's refresh after a capture or a silent sign-in.
    void startSession();

    Ui::Login* form;
    QWebEngineView* view = nullptr;
    WebBridge* bridge = nullptr;
    AccountSync accountSync;
    TokenKeeper keeper;
};
