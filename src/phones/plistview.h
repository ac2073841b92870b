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
#include <optional>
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
    // The order of rows as two numbers compared in ascending order; under sortType 1 rows with equal numbers
    // (equal expiry times) are told apart by their ids, in descending order.
    struct SortKey {
        qint64 first;
        qint64 second;
        bool operator!=(const SortKey& other) const { return first != other.first || second != other.second; }
        bool operator<(const SortKey& other) const { return first != other.first ? first < other.first : second < other.second; }
    };

    // A stretch of `rows` whose placed rows move together. While refreshing is on, the bands cover `rows`
    // in order and a band's top is where its first placed row goes.
    struct Band {
        std::shared_ptr<PListBand> place;
        int size = 0;   // rows of the stretch, shown or not
        int placed = 0; // rows placed in the band
    };

    SortKey sortKey(const PItemData& data, int order) const;
    // Whether a row with record `a` comes before one with record `b` in the order of rows.
    bool before(const PItemData& a, int aOrder, const PItemData& b, int bOrder) const;
    // Indexes into `rows` in the order of rows; rows equal in their keys keep their places.
    std::vector<int> sortedOrder() const;
    // Whether `rows` is in the order of rows: sorted with no sort key written since.
    bool rowsInOrder() const;
    // Whether `rows` is in the order of rows, found by comparing neighbours.
    bool rowsSorted() const;
    // sortedOrder, or `rows` as they stand when they are in order.
    std::vector<int> rowOrder() const;
    int insertionIndex(const PItemData& data) const;
    int indexOf(const QString& id) const;
    int bandOf(int index, int& start);
    void placeInserted(int at, bool place);
    void unplaceRemoved(int at);
    void shiftPlaced(const Band& band, int from, int to, qreal dy);
    void moveBandsAfter(int band, qreal dy);
    void splitBand(int band, int start);
    void applyFilters();
    // The group a new row joins.
    QGraphicsItem* groupForNewRow();
    bool passesFilters(const PItemData& data, const QStringList& groups) const;

    QVector<QSharedPointer<PListItem>> rows; // in the order of rows while refreshing is on
    // The scene's items that hold the rows, in groups of a few hundred in the order they came: at each pass
    // over changed items the scene walks its top-level items, and with every row among them a large account's
    // first scan spent much of its time walking rows that had not changed.
    std::vector<std::unique_ptr<QGraphicsItem>> rowGroups;
    int rowsInLastGroup = 0;
    std::vector<Band> bands;
    int placedRows = 0;
    std::optional<quint64> sortedAt; // PListItem::sortKeyChanges() when `rows` was last sorted
    QMultiHash<QString, PListItem*> rowsById;
    QString groupFilter;
    QString searchText;
    int statusFilter = 63;
    int rowCount = 0;
    int sortType = 0;
    int productFilter = 0;
    bool refreshEnabled = true;
};
