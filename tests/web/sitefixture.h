#pragma once
// The test service's site for tests of the web popups: the service started, BASE_URL and the login token
// pointing at it, a temporary working folder for "set.ini", and the pages' reports read from the journal.

#include "globals.h"
#include "pagetools.h"
#include "sitepages.h"
#include "testservice.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

#include <memory>

class SiteFixture {
public:
    using Report = SitePages::PageReport;

    // Call from initTestCase.
    bool start()
    {
        folder = std::make_unique<QTemporaryDir>();
        if (!folder->isValid() || !QDir::setCurrent(folder->path()) || !service.start())
            return false;
        setServiceOrigin(service.baseUrl());
        setLoginToken(service.validToken());
        return true;
    }

    // Call from init: a fresh journal and a token the service accepts.
    void reset(const QString& token = QStringLiteral("tok-site"))
    {
        service.setValidToken(token);
        setLoginToken(token);
        service.clearRequests();
    }

    QList<Report> reports(const QString& event, const QString& page = QString()) const
    {
        QList<Report> found;
        for (const Report& report : SitePages::pageReports(service)) {
            if (report.event == event && (page.isEmpty() || report.page == page))
                found << report;
        }
        return found;
    }

    // Waits for the count of `event` reports of `page` to reach `count`.
    bool waitReports(const QString& event, const QString& page, int count) const
    {
        return QTest::qWaitFor([&] { return reports(event, page).size() >= count; }, 20000);
    }

    // Clicks the element `id` of the page.
    static void click(QWebEnginePage* page, const QString& id)
    {
        page->runJavaScript(QStringLiteral("document.getElementById('%1').click();").arg(id));
    }

    TestService service;
    std::unique_ptr<QTemporaryDir> folder;
};
