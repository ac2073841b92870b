#pragma once
// The painted title bar of every frameless window: title, minimise, maximise/restore and close. The owning
// window writes the public fields, calls initControlBtn once and sizes the bar itself.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

// Colours of a bar that does not follow the theme (the updater's).
struct TitleBarColors {
    QColor background;
    QColor text;
    QColor danger; // the close button under the pointer
};

// A text the bar paints itself, where and in what font.
struct PaintedText {
    QString text;
    QFont font;
    QRectF rect;
};

struct TitleBarButton {
    QRectF rect;
    int state = 0; // 0 normal, 1 hover, 2 pressed
    QImage* image = nullptr;
    std::function<void()> action;
};

class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(QWidget* parent);

    // Loads the four images and sets the actions; an empty closeHandler selects the default close.
    void initControlBtn(const QString& minIcon, const QString& maxIcon, const QString& restoreIcon,
                        const QString& closeIcon, std::function<void()> closeHandler);

    QImage* restoreImage = nullptr; // the image the maximise/restore button does not show at present
    TitleBarButton buttons[3];      // minimise, maximise/restore, close
    bool dragging = false;
    QPoint dragOrigin;
    QPoint pressPos;
    qint64 pressTime = 0;
    QWidget* parentWindow = nullptr;
    QString titleText;
    bool titleCentered = false;
    QString deviceIdText;
    QString numberText;
    QString accountText;
    QString idText;
    QString websiteText;
    QFont titleFont;
    int displayMode = 0; // 1: control layout
    bool locked = false;
    bool keepMaximized = false;
    bool moveDisabled = false;
    bool exitPrompt = false;
    QString remainTimeText;
    QString fpsText;
    QString resolutionText;
    qint64 lastInsideTime = 0;
    std::optional<TitleBarColors> fixedColors; // unset: the theme's colours

    // The control layout's title beside the number box, shortened with "…" where its room is narrower.
    PaintedText controlTitle() const;
    // The control layout's second line: resolution, frame rate and time left.
    PaintedText infoLine() const;
    // The height the control layout needs for both its lines in the fonts it paints them in: at least
    // `designed`, more where the system's font has taller lines.
    static int controlLayoutHeight(int designed);
    // The account layout's texts: account, ID and web site; none in another layout.
    QList<PaintedText> accountTexts() const;

signals:
    void copyFlagSig(QString flag);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class HitEvent { Press, Move, Release };

    bool hitTestButtons(QMouseEvent* event, HitEvent kind);
    void repaintButton(const TitleBarButton& button);
    void layoutButtons();
    void loadButtonImage(int slot, const QString& path);
    void minimizeWindow();
    void toggleMaximized();
    void defaultClose();
    bool windowMaximized() const;
    void copyDeviceIdOnClick(QMouseEvent* event);

    void paintControlLayout(QPainter& painter);
    void paintAccountLayout(QPainter& painter);
    void paintPlainLayout(QPainter& painter);
    void paintButtons(QPainter& painter);
    QColor backgroundColor() const;
    QColor textColor() const;
    QColor dangerColor() const;

    // Storage of the four images: minimise, maximise, restore, close; the buttons point into it.
    std::array<QImage, 4> images;
};
