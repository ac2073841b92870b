#pragma once
// What a user sees of a shown window: every visible label, button and check box whose text does not fit
// its rectangle, and a window title left empty or at a designer default. Each fault is one readable line;
// a window test compares the list with an empty one, so the message names every cut at once.

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>
#include <QtTest>

namespace visualcheck {

// Room a push button keeps between its text and each side, so a label never touches the border.
constexpr int buttonPadding = 4;

inline QString describe(const QWidget* widget, const QString& text)
{
    const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                        : widget->objectName();
    return QStringLiteral("%1 \"%2\"").arg(name, text.left(40));
}

inline QString sizeText(const QSize& size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// The size the text needs without wrapping, in the widget's font; rich text as its document lays it out.
inline QSize textSize(const QString& text, const QFont& font, Qt::TextFormat format)
{
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return QFontMetrics(font).size(0, text);
    QTextDocument document;
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    document.setHtml(text);
    return QSizeF(document.idealWidth(), document.size().height()).toSize();
}

inline QString labelFault(const QLabel* label)
{
    if (label->text().isEmpty())
        return {};
    const QRect room = label->contentsRect();
    const int indent = qMax(0, label->indent()) + label->margin() * 2;
    QSize needed;
    if (label->wordWrap())
        needed = QSize(0, label->heightForWidth(label->width()) - (label->height() - room.height()));
    else
        needed = textSize(label->text(), label->font(), label->textFormat()) + QSize(indent, label->margin() * 2);
    if (needed.width() <= room.width() && needed.height() <= room.height())
        return {};
    return describe(label, label->text()) + QStringLiteral(" needs %1, has %2").arg(sizeText(needed), sizeText(room.size()));
}

inline QString buttonFault(const QAbstractButton* button)
{
    if (button->text().isEmpty())
        return {};
    QSize needed = button->sizeHint();
    if (qobject_cast<const QPushButton*>(button))
        needed = needed.expandedTo(QFontMetrics(button->font()).size(Qt::TextShowMnemonic, button->text())
                                   + QSize(2 * buttonPadding, 0));
    if (needed.width() <= button->width() && needed.height() <= button->height())
        return {};
    return describe(button, button->text())
        + QStringLiteral(" needs %1, has %2").arg(sizeText(needed), sizeText(button->size()));
}

inline QString titleFault(const QWidget* window)
{
    const QString title = window->windowTitle();
    static const QStringList designerDefaults{QStringLiteral("Form"), QStringLiteral("MainWindow"),
                                              QStringLiteral("Dialog"), QStringLiteral("Widget")};
    if (title.trimmed().isEmpty() || designerDefaults.contains(title)
        || title == QLatin1String(window->metaObject()->className()) || title == window->objectName())
        return QStringLiteral("window title \"%1\" of %2").arg(title, describe(window, title));
    return {};
}

// The faults of `root` and every visible child; a widget the window does not show (hidden, or placed
// outside it) has none. The title is checked when `root` is a top-level window.
inline QStringList faults(const QWidget* root)
{
    QStringList found;
    auto add = [&found](const QString& fault) {
        if (!fault.isEmpty())
            found << fault;
    };
    if (root->isWindow())
        add(titleFault(root));
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->visibleRegion().isEmpty())
            continue;
        if (auto* label = qobject_cast<const QLabel*>(widget))
            add(labelFault(label));
        else if (auto* button = qobject_cast<const QAbstractButton*>(widget))
            add(buttonFault(button));
    }
    return found;
}

// Where a picture named `name` goes: <name>.png in ORV_SHOT_DIR, other characters than letters, digits, "_" and
// "-" made "_"; empty without ORV_SHOT_DIR. Under a window manager (scripts/with-xvfb.sh) the name ends in
// "@<manager>-<screen>[-panel-<edge>]", then the dpi, the scale factor and the Chinese font where they are set,
// so that the runs of one test on several desktops and in several fonts keep a picture each.
inline QString pictureFile(const QString& name)
{
    const QString dir = qEnvironmentVariable("ORV_SHOT_DIR");
    if (dir.isEmpty())
        return QString();
    const QString manager = qEnvironmentVariable("ORV_WM");
    QString file = name;
    if (!manager.isEmpty())
        file += QStringLiteral("@%1-%2").arg(manager, qEnvironmentVariable("ORV_SCREEN", QStringLiteral("1920x1080")));
    if (!qEnvironmentVariableIsEmpty("ORV_PANEL"))
        file += QStringLiteral("-panel-") + qEnvironmentVariable("ORV_PANEL_EDGE", QStringLiteral("bottom"));
    if (!qEnvironmentVariableIsEmpty("ORV_DPI"))
        file += QLatin1Char('-') + qEnvironmentVariable("ORV_DPI") + QStringLiteral("dpi");
    if (!qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
        file += QStringLiteral("-x") + qEnvironmentVariable("QT_SCALE_FACTOR");
    if (!qEnvironmentVariableIsEmpty("ORV_FONT"))
        file += QLatin1Char('@') + qEnvironmentVariable("ORV_FONT");
    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_@-]+")), QStringLiteral("_"));
    return QDir(dir).filePath(file + QStringLiteral(".png"));
}

// With ORV_SHOT_DIR set, the widget's picture goes there as <name>.png, for a person to look at.
inline void keepPicture(QWidget* widget, const QString& name)
{
    const QString file = pictureFile(name);
    if (!file.isEmpty())
        widget->grab().save(file);
}

// With ORV_SHOT_DIR set, the whole X screen goes there as <name>.png: windows with their popups and panels, on
// every monitor.
inline void keepScreen(const QString& name)
{
    const QString file = pictureFile(name);
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    if (!file.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0, desktop.x(), desktop.y(), desktop.width(), desktop.height()).save(file);
}

// True when `text` in `font` fits `cell` on one line: for texts a widget paints itself.
inline bool textFits(const QString& text, const QFont& font, const QSizeF& cell)
{
    const QSize needed = QFontMetrics(font).size(0, text);
    return needed.width() <= cell.width() && needed.height() <= cell.height();
}

} // namespace visualcheck

// Fails the running test with one line per fault of `widget` (see visualcheck::faults).
#define VERIFY_LOOKS_RIGHT(widget)                                                                                 \
    do {                                                                                                           \
        const QStringList visualFaults = visualcheck::faults(widget);                                              \
        QVERIFY2(visualFaults.isEmpty(), qPrintable(visualFaults.join(QStringLiteral("; "))));                    \
    } while (false)
