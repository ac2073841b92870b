#pragma once
// The modal dialog "修改定位信息" in which the user picks the location a cloud phone (or several) should
// report: the map page on the first tab, the history of accepted changes ("gpsPosition.txt") on the second.
// The creator connects WSNotice::gpsChangedSig to gpsChanged, runs openGPS and, on 1, reads getLng/getLat.
// GUI thread only.

#include "gpshistory.h"

#include <QDialog>
#include <QString>

#include <optional>

class QWebEngineView;
namespace Ui {
class GPSFrom;
}

// A chosen location as the phones take it.
struct GpsPoint {
    float lng = 0;
    float lat = 0;
};

class GPSFrom : public QDialog {
    Q_OBJECT
public:
    explicit GPSFrom(QWidget* parent);
    ~GPSFrom() override;

    QWebEngineView* webView() const { return view; }

    // A new dialog with `parent`, connected to the local WebSocket server, run for phone `id` and deleted: the
    // accepted point, nullopt when cancelled or when the dialog went with its parent meanwhile.
    static std::optional<GpsPoint> chooseLocation(QWidget* parent, const QString& id);

public slots:
    // A message without a valid location is ignored: the last pick stays, and so does the state of "确认修改".
    void gpsChanged(QString message);
    // 1 accepted (the change is recorded), 0 cancelled or closed.
    int openGPS(QString id);
    double getLng() { return lng; }
    double getLat() { return lat; }

private slots:
    void addRecord(QString id);
    void readRecord();
    // The map page with the settings it is given; without the local server the label says that no pick can come.
    void loadMapPage();

private:
    void setUpTitleBar();
    void setUpView();
    void showRecords();

    Ui::GPSFrom* form;
    QWebEngineView* view = nullptr;
    double lng = 0;
    double lat = 0;
    QString address;
    QString phoneId;
    GpsHistory history;
};
