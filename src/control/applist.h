#pragma once
// The panel "应用列表" beside the control window: the apps of the controlled phone with their icons. It asks
// for app operations through AppOpsSig and leaves carrying them out to the control window.

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

namespace Ui {
class AppList;
}

// What an entry of the panel's menu does: an app operation (1 start, 2 stop, 3 uninstall, 4 clear the
// background), copying the package name, or reloading the list.
struct AppListMenuEntry {
    QString text; // empty: a separator
    int command;
};
enum AppListCommand { AppListCopy = 100, AppListReload = 101, AppListSeparator = 0 };

class AppList : public QWidget {
    Q_OBJECT
public:
    explicit AppList(QWidget* parent = nullptr);
    ~AppList() override;

    // Empties the table and loads the apps of `deviceId` on a worker; `force` asks the service for fresh
    // data. Rows of an earlier refresh that arrive late are dropped.
    void refresh(const QString& deviceId, bool force);

    static QList<AppListMenuEntry> menuEntries();
    void runMenuCommand(int command);

signals:
    void AppOpsSig(int index, QString pkg);

public slots:
    // `icon` as decoded on the worker; null: the fallback picture.
    void addNewRow(const QString& name, const QImage& icon, const QString& pkg);
    void doubleClick(int row, int col);
    void showContextMenu(QPoint pos);
    void menuSlot(int index);

private:
    void setUpTable();
    void addHint();
    QString currentPackage() const;
    void copyPackage();

    Ui::AppList* ui;
    QString deviceId;
    quint64 refreshNumber = 0; // GUI thread only
};
