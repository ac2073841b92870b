/*
 * Builds each page once, at installation, and registers it as a GET route that answers every
 * request with the same ready-made reply. The markup comes either from the raw strings below or
 * from resources compiled into the program, and page() pairs it with a content type. The routes
 * depend on each other: the bridge page loads the channel script from its own "/static/" route,
 * and the login page returns to "/static/" after signing in.
 */
#include "webpages.h"

#include "serviceaccount.h"
#include "testservice.h"

#include <QFile>
#include <QWebEngineUrlScheme>

// Outside any namespace: the resource's init function is global.
static QByteArray wsSendPage()
{
    // Resources linked in from a static library may stay unregistered without this call, and the
    // open below would then fail. A failed open gives an empty page body, not an error.
    Q_INIT_RESOURCE(servicepages);
    QFile page(QStringLiteral(":/testservice/ws-send.html"));
    return page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray();
}

namespace {

// A template: loginHtml() fills in %USER% and %PASSWORD%. Signing in changes the query string, so
// the browser loads the page anew. That is why route() runs once at load as well as on
// "hashchange": a page opened with "#/Home" gets no such event. A reply without a token shows its
// message and leaves the form usable.
const char loginPage[] = R"html(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>Orvanta 云手机 登录</title>
<style>
body { margin: 0; font-family: "WenQuanYi Micro Hei", "Microsoft YaHei", sans-serif; background: #F6FAFF; color: #333; }
.card { width: 340px; margin: 56px auto 0; padding: 28px 32px; background: #fff; border-radius: 8px;
        box-shadow: 0 2px 12px rgba(0,0,0,.08); }
h1 { font-size: 22px; margin: 0 0 6px; text-align: center; color: #1E6FD9; }
.hint { font-size: 13px; color: #888; text-align: center; margin-bottom: 22px; }
label { display: block; font-size: 14px; margin: 14px 0 6px; }
input { width: 100%; box-sizing: border-box; font-family: inherit; height: 38px; padding: 0 10px; border: 1px solid #ccd6e0;
        border-radius: 4px; font-size: 15px; }
button { width: 100%; height: 42px; margin-top: 26px; border: 0; border-radius: 4px; background: #1E6FD9;
         color: #fff; font-size: 17px; cursor: pointer; }
button:hover { background: #2F80EA; }
#error { color: #E04F4F; font-size: 14px; min-height: 20px; margin-top: 12px; text-align: center; }
#home { display: none; text-align: center; font-size: 18px; margin-top: 120px; }
</style></head><body>
<div class="card" id="form">
  <h1>欢迎登录</h1>
  <div class="hint">演示账号 %USER%，密码 %PASSWORD%</div>
  <label for="user">账号</label><input id="user" value="%USER%" autocomplete="off">
  <label for="password">密码</label><input id="password" type="password" value="%PASSWORD%">
  <button id="login" type="button">登录</button>
  <div id="error"></div>
</div>
<div id="home">已登录</div>
<script>
function route() {
  const home = location.hash.indexOf('#/Home') === 0;
  document.getElementById('form').style.display = home ? 'none' : 'block';
  document.getElementById('home').style.display = home ? 'block' : 'none';
}
window.addEventListener('hashchange', route);
route();
document.getElementById('login').addEventListener('click', async () => {
  const error = document.getElementById('error');
  error.textContent = '';
  const body = new URLSearchParams({ user: document.getElementById('user').value,
                                     password: document.getElementById('password').value });
  try {
    const reply = await (await fetch('/api/user/Login', { method: 'POST', body })).json();
    if (reply.data && reply.data.token)
      location.href = '/static/?token=' + encodeURIComponent(reply.data.token) + '#/Home';
    else
      error.textContent = reply.message || '登录失败';
  } catch (e) {
    error.textContent = '网络错误';
  }
});
</script></body></html>
)html";

// The receiver function is defined before the channel is created, so it exists by the time the
// client can call it. The title turns to "ready" only after window.bridge is set, so whoever waits
// for that title can use the bridge at once. The page needs a view with a web channel set, which
// supplies qt.webChannelTransport.
const char bridgePage[] = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>bridge</title>
<script src="/static/qwebchannel.js"></script></head><body>
<script>
window.received = [];
window.receiveMessageFromCpp = function (text) { window.received.push(text); };
new QWebChannel(qt.webChannelTransport, function (channel) {
  window.channelObjects = channel.objects;
  window.bridge = channel.objects.bridge;
  document.title = 'ready';
});
</script></body></html>
)html";

ServiceReply page(const QByteArray& html, const QByteArray& contentType = "text/html; charset=utf-8")
{
    ServiceReply reply;
    reply.body = html;
    reply.contentType = contentType;
    return reply;
}

QByteArray loginHtml()
{
    // Works on a copy, so the template stays unfilled. replace() changes every occurrence, and
    // each placeholder stands in both the hint and an input's value.
    QByteArray html(loginPage);
    html.replace("%USER%", ServiceAccount::demoUser().toUtf8());
    html.replace("%PASSWORD%", ServiceAccount::demoPassword().toUtf8());
    return html;
}

// Qt's own client script of the web channel, from the resource of Qt's web engine.
QByteArray webChannelScript()
{
    (void)QWebEngineUrlScheme::schemeByName(QByteArrayLiteral("qrc")); // keeps the library (and its resource) linked
    // As with the other resource page, a script that cannot be opened is served as an empty body.
    QFile script(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    return script.open(QIODevice::ReadOnly) ? script.readAll() : QByteArray();
}

TestService::Handler fixed(const ServiceReply& reply)
{
    // The reply is captured by value because the caller's temporary is gone when install()
    // returns. Each request gets its own copy.
    return [reply](const ServiceRequest&) { return reply; };
}

} // namespace

void WebPages::install(TestService& service)
{
    // The account is read here, once. A later change of the demo user or password would not show
    // in the page.
    service.setRoute("GET", QStringLiteral("/static/"), fixed(page(loginHtml())));
    service.setRoute("GET", QStringLiteral("/static/qwebchannel.js"),
                     fixed(page(webChannelScript(), "application/javascript; charset=utf-8")));
    service.setRoute("GET", QStringLiteral("/static/bridge.html"), fixed(page(bridgePage)));
    service.setRoute("GET", QStringLiteral("/pages/ws-send.html"), fixed(page(wsSendPage())));
}
