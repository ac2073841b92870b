/*
 * Shows the outcome of a paste as one table row per phone with a summary line below its data, then
 * closes by itself.
 */
#include "clipsta.h"

#include "cliptoolwindow.h"
#include "ui_clipsta.h"

#include <QTableWidgetItem>
#include <QTimer>

#include <algorithm>

namespace {

// The texts are ordered by CliResult::status, and summary counts by the same codes, so a new
// status needs a change in both. An unknown code gives an empty cell.
QString statusText(int status)
{
    static const QString texts[] = {QStringLiteral("成功"), QStringLiteral("失败"), QStringLiteral("无内容")};
    return status >= 0 && status <= 2 ? texts[status] : QString();
}

} // namespace

ClipSta::ClipSta(QWidget* parent) : QWidget(parent), form(new Ui::ClipStaClass)
{
    form->setupUi(this);
    setUpClipToolWindow(this, form->titleM, QStringLiteral("复制状态"));
    setUpClipTable(form->tableWidget, {200, 90});
    connect(form->pushButton, &QPushButton::clicked, this, &QWidget::close);
}

ClipSta::~ClipSta()
{
    delete form;
}

QString ClipSta::summary(const QList<CliResult>& results)
{
    const auto count = [&results](int status) {
        return int(std::count_if(results.cbegin(), results.cend(), [status](const CliResult& r) { return r.status == status; }));
    };
    return QStringLiteral("复制结果   成功：%1台   失败：%2台   无内容：%3台").arg(count(0)).arg(count(1)).arg(count(2));
}

void ClipSta::setResults(QList<CliResult> results)
{
    QTableWidget* table = form->tableWidget;
    // Deletes the rows of the previous paste; the table owns the items set below.
    table->setRowCount(0);
    for (const CliResult& result : results) {
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, 0, new QTableWidgetItem(result.name));
        auto* status = new QTableWidgetItem(statusText(result.status));
        status->setTextAlignment(Qt::AlignCenter);
        table->setItem(row, 1, status);
    }
    form->label->setText(summary(results));
    // With this window as context, the timer does nothing if the window is destroyed first.
    QTimer::singleShot(closeAfterMs, this, &QWidget::close);
}
