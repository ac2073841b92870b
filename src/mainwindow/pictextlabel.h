#pragma once
// A label that paints a small picture at its left and a light text beside it, over its own background: the
// contact entries of the main window's title area.

#include <QImage>
#include <QLabel>
#include <QString>

class PicTextLabel : public QLabel {
    Q_OBJECT
public:
    // A picture that cannot be loaded leaves the square empty (and a log line).
    PicTextLabel(QString imagePath, QString text, QWidget* parent);

    // Room for the caption beside the picture's square, which is as high as the label.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image;
    QString caption;
};
