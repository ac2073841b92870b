#pragma once
// One phone of the file-transfer tool's scene: its order number on a small phone body, its progress while
// in transit, "成功" or "失败" below it, and the failure text its bubble shows (item data 258; 257 the id).

#include <QGraphicsItem>
#include <QObject>
#include <QString>

class PMiniItem : public QObject, public QGraphicsItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)
public:
    static constexpr int idData = 257;
    static constexpr int errorData = 258;

    PMiniItem(const QString& id, const QString& orderText, const QPointF& pos);

    QString id() const { return deviceId; }
    int state() const { return tileState; }
    int progress() const { return tileProgress; }
    QString errorText() const { return error; }

    // 0 idle, 1 transferring, 2 success, 3 failed.
    void setState(int state);
    // Percent of the phone's whole transfer.
    void setProgress(int progress);
    void setErrorText(const QString& text);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QColor bodyColor() const;

    QString deviceId;
    QString orderText;
    int tileState = 0;
    int tileProgress = 0;
    QString error;
};
