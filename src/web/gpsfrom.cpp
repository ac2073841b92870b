/*
 * Runs a modal dialog in which a point is picked on a map page, and keeps a history of the
 * accepted picks. The page is filled with the local server's port and key; its picks come back as
 * messages to gpsChanged, which stores the coordinates and address together and enables the OK
 * button. chooseLocation makes the dialog, connects it to the server before running openGPS, and
 * reads the point before deleting it. openGPS adds a record only after an accepted run.
 */
#include "gpsfrom.h"

#include "globals.h"
#include "ownedwindows.h"
#include "gpslocation.h"
#include "resources.h"
#include "savenotices.h"
#include "servicepage.h"
#include "ui_gpsfrom.h"
#include "wsnotice.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// Goes into the last field of a history line, which is split at commas, so it must hold none.
const QString recordStatus = QStringLiteral("定位成功");
// The first field of a history line: a comma here would shift the phone and the address when it is
// read back.
const QString timeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
const QString noServerText = QStringLiteral("本地定位服务未能启动，暂时无法接收地图上选择的位置");

// Empty when the file cannot be opened, so the caller then gets an empty page and no error.
QString resourceText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

GPSFrom::GPSFrom(QWidget* parent)
    : QDialog(parent), form(new Ui::GPSFrom), history(QStringLiteral("gpsPosition.txt"))
{
    initResources();
    form->setupUi(this);
    setUpTitleBar();
    hide();
    setWindowTitle(QStringLiteral("修改定位信息"));
    setWindowFlag(Qt::FramelessWindowHint);
    belongTo(this, parent);
    setUpView();
    // The address comes from the page: shown as it is, never as markup.
    form->label->setTextFormat(Qt::PlainText);
    // Stays disabled until gpsChanged takes a valid location, so the initial 0/0 cannot be
    // accepted with this button.
    form->pushButton_ok->setEnabled(false);
    connect(form->pushButton_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(form->pushButton_cancle, &QPushButton::clicked, this, &QDialog::reject);
    form->tableWidget->setColumnWidth(0, 130);
    form->tableWidget->setColumnWidth(1, 130);
    form->tableWidget->setColumnWidth(2, 190);
    readRecord();
}

GPSFrom::~GPSFrom()
{
    delete form;
}

void GPSFrom::setUpTitleBar()
{
    TitleBar* title = form->title;
    title->parentWindow = this;
    title->exitPrompt = false;
    title->locked = true;
    title->initControlBtn(ICON_MIN, ICON_MAX, ICON_MAX_TO_MIN, ICON_CLOSE, {});
    title->locked = false;
    title->titleText = QStringLiteral("修改定位信息");
    title->titleCentered = false;
    title->resize(width() - 2, 39);
    title->move(1, 1);
}

void GPSFrom::setUpView()
{
    view = new QWebEngineView(this);
    // No origin allowed: the page and the map library's scripts take the view nowhere.
    view->setPage(new ServicePage(view));
    QWebEngineSettings* settings = view->settings();
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    // Loaded at once even when the port is still 0, so that the page and the label's notice show
    // without waiting for the server.
    loadMapPage();
    // A server that could not listen yet keeps trying: the page learns its port once it does.
    connect(WSNotice::instance(), &WSNotice::started, this, &GPSFrom::loadMapPage);
    form->frame_2->setFrameStyle(QFrame::Box | QFrame::Plain);
    form->frame_2->setLineWidth(1);
    auto* layout = new QVBoxLayout(form->frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
}

// May run again while the dialog is open. The page is then replaced, but the last pick in lng, lat
// and address stays, and with a port the label shows that address again.
void GPSFrom::loadMapPage()
{
    const WSNotice* notice = WSNotice::instance();
    const quint16 port = notice->port();
    form->label->setText(port ? address : noServerText);
    const MapPageSettings settings{port, notice->pageKey(), mapLibrarySetting()};
    view->setHtml(mapPageHtml(resourceText(QStringLiteral(":/resource/gpsweb/gpsindex.html")), settings),
                  mapPageAddress());
}

void GPSFrom::gpsChanged(QString message)
{
    const std::optional<GpsLocation> location = parseGpsLocation(message);
    if (!location) {
        qDebug() << "location message without a valid location ignored";
        return;
    }
    // Reached only with both coordinates valid, so the two members change as a pair.
    lng = location->lng;
    lat = location->lat;
    // The coordinates and address are the user's whereabouts: not logged.
    qDebug().noquote() << "type: " + location->type;
    address = location->address();
    form->label->setText(address);
    form->pushButton_ok->setEnabled(true);
}

std::optional<GpsPoint> GPSFrom::chooseLocation(QWidget* parent, const QString& id)
{
    // The parent may be deleted while the dialog runs its own event loop, and takes the dialog
    // with it; the guarded pointer then reads as null.
    const QPointer<GPSFrom> dialog(new GPSFrom(parent));
    connect(WSNotice::instance(), &WSNotice::gpsChangedSig, dialog, &GPSFrom::gpsChanged);
    const int result = dialog->openGPS(id);
    if (!dialog)
        return std::nullopt;
    // Copied before the dialog is deleted. Narrowing to float costs precision: between 64 and 128
    // degrees, neighbouring floats are about 0.0000076 degrees apart.
    const GpsPoint point{float(dialog->getLng()), float(dialog->getLat())};
    delete dialog;
    if (result != QDialog::Accepted)
        return std::nullopt;
    return point;
}

int GPSFrom::openGPS(QString id)
{
    phoneId = id;
    // Guards this object itself: after exec no member may be touched before self is checked.
    const QPointer<GPSFrom> self(this);
    const int result = exec();
    // Deleted with its parent while it ran: exec gave 0, and nothing of it is left to record.
    if (self && result == QDialog::Accepted)
        addRecord(id);
    return result;
}

void GPSFrom::addRecord(QString id)
{
    // Accepted, the dialog is hidden: told over the window it was opened from.
    SaveNotices::tell(parentWidget(),
                      history.add({QDateTime::currentDateTime().toString(timeFormat), id, address, recordStatus}));
    showRecords();
}

void GPSFrom::readRecord()
{
    history.read();
    showRecords();
}

// Fills every row anew, since a record added to a full history drops the oldest and moves the
// others up. The table owns the items and deletes those it replaces.
void GPSFrom::showRecords()
{
    QTableWidget* table = form->tableWidget;
    const QVector<GpsRecord>& records = history.records();
    table->setRowCount(records.size());
    for (int row = 0; row < records.size(); ++row) {
        const GpsRecord& record = records.at(row);
        const QStringList cells{record.time, record.phone, record.address, record.status};
        for (int column = 0; column < cells.size(); ++column)
            table->setItem(row, column, new QTableWidgetItem(cells.at(column)));
    }
    // The newest record is in the last row.
    table->scrollToBottom();
}
