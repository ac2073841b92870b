#pragma once
// A small card with a contact's WeChat QR picture and a caption under it; the main window shows it under the
// tutor label while the pointer rests there. Each showing picks one of its contacts at random.

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace Ui {
class ContactWX;
}

class ContactWX : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString name;
        QPixmap image; // null until its download arrives, and for good after a failed one
    };

    explicit ContactWX(QWidget* parent);
    ~ContactWX() override;

    // In the order they were added; never cleared.
    const QList<Entry>& entries() const { return entryList; }

public slots:
    // One entry per image address, with the name of the same index (empty when there is none). The pictures
    // are fetched on the global pool; each reaches its entry on the GUI thread when it arrives.
    void setWx(QStringList img, QStringList name);

signals:
    // The download of entry `index` has ended; its picture is null when it failed.
    void imageArrived(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fetchImage(int index, const QString& url);
    void setImage(int index, const QImage& image);
    void showEntry(int index);

    std::unique_ptr<Ui::ContactWX> ui;
    QList<Entry> entryList;
    int shownIndex = -1;
};
