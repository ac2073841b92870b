#pragma once

class TestService;

// The service's pages under "/static/": the login site (hash route "#/Login"; signing in goes to
// "/static/?token=<token>#/Home"), Qt's qwebchannel.js, and "/static/bridge.html", a page that talks to the
// client's "bridge" and keeps what the client sends it in window.received.
namespace WebPages {
void install(TestService& service);
}
