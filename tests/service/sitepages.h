#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

class TestService;

// The service's own site as the client's embedded views load it, one small page app (pages/site.html and
// pages/site.js) served under every address the client opens:
// - "/" with the hash routes "#/PC-Pay/?qtActive=<n>&token=…[&device=<ids>]", "#/PC-cloud/", "#/PC-history/",
//   "#/new-machine?token=…&device=<ids>" (the specified-model page), "#/daoqi", "#/device-renewal",
//   "#/PC-reName", "#/PC-reId", "#/PC-rePhone";
// - "/static/home.html" (home "#/", "#/transfer-cloud-phone", "#/share", "#/gift-claim"), "/static/help.html",
//   "/static/kf.html", and "/announcement.html" (the product site's page; the client loads it over TLS).
// Each page asks its "bridge" for the device list, shows it, takes 'init' and has the buttons the client reacts
// to: "返回首页" (to "/static/home.html#/"), "关闭" with a number of days ("closeWindow"), and its own actions.
// The expiry reminder "#/daoqi" lists only the account's phones that expire soon, as the client counts them
// (less than 7 whole days left, expired, or no expiry), in a list that scrolls above its buttons.
// Routes of the service's own:
// - POST "/api/test/pageReport" (open): a page reports what it received, form fields "page" (path and hash
//   route), "event" ("load", "devices", "message", "action") and "data" (JSON text); tests read the journal;
// - POST "/api/test/exchangeDevice" (token, "devicesID"): ServiceDevices::exchange; the data is the new id;
// - GET "/api/test/cloudFiles" (token): the names of the files the service holds (ServiceUploads::storedNames);
// - GET "/api/test/phoneModels" (token): the models the specified-model page offers;
// - POST "/api/test/specifyModel" (token, "devicesID" as ids joined by ",", "model"): each device takes the
//   model (ServiceDevices::model); "修改成功", or "设备不存在" / "机型不存在" and nothing changes.
// A page of another site that tries what a hostile page could in the client's views: "/pages/hostile.html" with
// its script "/pages/hostile.js" (see there), and "/pages/evil-map.js", which it offers to the client's map page
// as a map library.
namespace SitePages {
struct PageReport {
    QString page;  // path and hash route, e.g. "/#/PC-reName"
    QString event; // "load", "devices", "message", "action"
    QJsonValue data;
};

void install(TestService& service);
// The pages' reports in the order the pages made them (by their "at"), not in the order they arrived.
QList<PageReport> pageReports(const TestService& service);
// From then on "/announcement.html" is the hostile page.
void serveHostileAnnouncement(TestService& service);
}
