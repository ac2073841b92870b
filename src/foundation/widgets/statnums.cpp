/*
 * Turns a set of device counts into five rich-text labels, each rewritten in full on every
 * refresh.
 */
#include "statnums.h"

#include "ui_statnums.h"

namespace {

QString countText(const char* bulletColour, const QString& countTemplate, int count)
{
    const QString richText = QStringLiteral("<html><head/><body><p><span style=\"color:%1;\">●</span> %2</p></body></html>");
    // The count goes into its template first, so 3 gives "在线状态: 3台", and that finished text then
    // replaces %2 beside the bullet's colour.
    return richText.arg(QLatin1String(bulletColour), countTemplate.arg(count));
}

} // namespace

StatNums::StatNums(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::StatNumsClass>())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
}

// Defined here because unique_ptr needs the complete Ui::StatNumsClass to delete it, and the
// header only declares that class.
StatNums::~StatNums() = default;

void StatNums::refresh(const DeviceCount& counts)
{
    ui->lbl_online->setText(countText("#5acd5b", QStringLiteral("在线状态: %1台"), counts.online));
    ui->lbl_fix->setText(countText("#f3c15c", QStringLiteral("维护状态: %1台"), counts.maintenance));
    ui->lbl_outdate->setText(countText("#ee7876", QStringLiteral("即将到期: %1台"), counts.expiring));
    ui->lbl_fault->setText(countText("#ff5722", QStringLiteral("故障状态: %1台"), counts.fault));
    ui->lbl_offline->setText(countText("#9e9e9e", QStringLiteral("离线状态: %1台"), counts.offline));
}
