#pragma once

class TestService;

// The service's web pages. Under "/static/": the login site (hash route "#/Login"; signing in goes to
// "/static/?token=<token>#/Home"), Qt's qwebchannel.js, and "/static/bridge.html", a page that talks to the
// client's "bridge" and keeps what the client sends it in window.received; and
// "/pages/ws-send.html?port=<port>[&pageKey=<key>]&text=<text>", which sends its texts to the WebSocket server
// on that port of 127.0.0.1 (the same page is in the resource as ":/testservice/ws-send.html").
namespace WebPages {
void install(TestService& service);
}
