#pragma once
// Empty-wall help cover for phones connected by USB: a picture, the conditions for USB casting and a
// link that starts the USB tutorial program from the application folder.

#include <QWidget>

#include <memory>

namespace Ui {
class CoverWidget;
}

class CoverWidget : public QWidget {
    Q_OBJECT

public:
    explicit CoverWidget(QWidget* parent = nullptr);
    ~CoverWidget() override;

private:
    void startTutorial();
    void tellUser(const QString& text);

    std::unique_ptr<Ui::CoverWidget> ui;
};
