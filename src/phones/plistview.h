#pragma once
// The list mode of the device wall: one PListItem row per registered device, stacked every 36 px, sorted,
// filtered, and handed to web pages and batch commands as SelectedPhonesJson arrays.

#include "pgraphicsview.h"
#include "pitemdata.h"

#include <QJsonArray>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>

class PListItem;

// The form of a SelectedPhonesJson array: where the name goes, and whether the order number comes along.
enum JsonType : int {
    JsonLowerName = 0,       // "name"
    JsonNameAndOrdinal = 1,  // "Name" and "OrdinalNumber"
    JsonUpperName = 2,       // "Name"
};

class PListView : public PGraphicsView {
    Q_OBJECT
public:
    explicit PListView(QWidget* parent = nullptr);
    ~PListView() override;

    QSharedPointer<PListItem> addDevice(const PItemData& data);
    void removeDevice(const QString& id);
    void refresh();
    void setRefreshEnabled(bool enabled);
    void setStatus(int status);
    void setFilterVipType(int productFilter);
    void setSortType(int sortType);
    void setGroupFilter(const QString& groupFilter);
    void setSearchText(const QString& searchText);

public slots:
    QJsonArray getSelectedPhoneJson(JsonType type);
    QJsonArray getSelectedPhoneJson(const QStringList& idList);

signals:
    // True when the view has no rows at all (not when the filters hide them all).
    void displayCorver(bool empty);

private:
    struct SortedRow {
        PItemData data;
        int order;
        QSharedPointer<PListItem> row;
    };

    QVector<SortedRow> sortedRows() const;
    int insertionIndex(const PItemData& data) const;
    qreal topAfterShownRowsBefore(int index) const;
    void shiftShownRows(int index, qreal dy);
    void applyFilters();
    bool lessThan(const SortedRow& a, const SortedRow& b) const;
    bool passesFilters(const PItemData& data, const QStringList& groups) const;

    QVector<QSharedPointer<PListItem>> rows; // in the order of rows while refreshing is on
    QString groupFilter;
    QString searchText;
    int statusFilter = 63;
    int rowCount = 0;
    int sortType = 0;
    int productFilter = 0;
    bool refreshEnabled = true;
};
