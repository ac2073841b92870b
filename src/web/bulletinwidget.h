#pragma once
// The one-line notice strip of the main window: a transparent 30 px strip that scrolls the maker's notice
// text from right to left in a loop. The notice is fetched at construction and every 30 minutes on a worker.

#include <QVector>
#include <QWidget>

#include <optional>

class QTimer;

class BulletinWidget : public QWidget {
    Q_OBJECT
public:
    explicit BulletinWidget(QWidget* parent);

    // The font the text is drawn in; every width of the text is measured with it.
    static QFont drawingFont();
    // Where the notice lies on the maker's web host.
    static QString noticeUrl();

    QString text() const { return content; }
    int offset() const { return position; }
    bool isScrolling() const { return scrolling; }
    // The left edges at which the text is drawn: the current pass and, once it has moved left of 0, the next
    // one right behind its end while that lies inside the strip.
    QVector<int> drawPositions() const;

public slots:
    void setBulletinContent(QString content);

signals:
    // A fetch ended; a failed one left the text as it was.
    void noticeFetched(bool ok);

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void scrollStep();
    void fetchNotice();

private:
    int textWidth() const;
    // On the GUI thread: the notice's body, or nothing after a failed transfer.
    void applyFetched(const std::optional<QString>& notice);

    QString content;
    QTimer* scrollTimer;
    QTimer* refreshTimer = nullptr;
    int position = 0;
    bool scrolling = false;
    bool fetching = false;
};
