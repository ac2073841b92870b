#pragma once
// The list mode of the device wall: one PListItem row per registered device, stacked every 36 px, sorted,
// filtered, and handed to web pages and batch commands as SelectedPhonesJson arrays.

#include "pgraphicsview.h"
#include "pitemdata.h"

#include <QJsonArray>
#include <QMultiHash>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>

#include <memory>
#include <vector>

class PListItem;
struct PListBand;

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

    // A stretch of `rows` whose placed rows move together. While refreshing is on, the bands cover `rows`
    // in order and a band's top is where its first placed row goes.
    struct Band {
        std::shared_ptr<PListBand> place;
        int size = 0;   // rows of the stretch, shown or not
        int placed = 0; // rows placed in the band
    };

    QVector<SortedRow> sortedRows() const;
    int insertionIndex(const PItemData& data) const;
    int indexOf(const QString& id) const;
    int bandOf(int index, int& start);
    void placeInserted(int at, bool place);
    void unplaceRemoved(int at);
    void shiftPlaced(const Band& band, int from, int to, qreal dy);
    void moveBandsAfter(int band, qreal dy);
    void splitBand(int band, int start);
    void applyFilters();
    bool lessThan(const SortedRow& a, const SortedRow& b) const;
    bool passesFilters(const PItemData& data, const QStringList& groups) const;

    QVector<QSharedPointer<PListItem>> rows; // in the order of rows while refreshing is on
    std::vector<Band> bands;
    int placedRows = 0;
    QMultiHash<QString, PListItem*> rowsById;
    QString groupFilter;
    QString searchText;
    int statusFilter = 63;
    int rowCount = 0;
    int sortType = 0;
    int productFilter = 0;
    bool refreshEnabled = true;
};
