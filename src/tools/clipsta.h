#pragma once
// The outcome of one paste: each target phone with "成功", "失败" or "无内容" and the counts; it closes
// itself 3 s after each call.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QWidget>

namespace Ui {
class ClipStaClass;
}

struct CliResult {
    QString deviceId;
    QString name;
    int status = 0; // 0 success, 1 failure, 2 no content
};
Q_DECLARE_METATYPE(CliResult)

class ClipSta : public QWidget {
    Q_OBJECT
public:
    static constexpr int closeAfterMs = 3000;

    explicit ClipSta(QWidget* parent = nullptr);
    ~ClipSta() override;

    // "复制结果   成功：%1台   失败：%2台   无内容：%3台" with the counts of the three statuses.
    static QString summary(const QList<CliResult>& results);

public slots:
    void setResults(QList<CliResult> results);

private:
    Ui::ClipStaClass* form;
};
