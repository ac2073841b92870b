// The paste tool's targets and its three pastes.
#include "clips.h"

#include "clipdevs.h"
#include "cliptoolwindow.h"
#include "devicemanager.h"
#include "options.h"
#include "phone.h"
#include "screenplacement.h"
#include "settingkeys.h"
#include "textroom.h"
#include "ui_clips.h"

#include <QClipboard>
#include <QGuiApplication>

void Clips::UpdateSelectPhoneList()
{
    // Skipping the rebuild while hidden loses nothing, since pasteToTargets rebuilds the targets
    // itself before each paste.
    if (isVisible())
        targetTimer.start(targetDelayMs);
}

// Replaces the targets, the count on the button and an open device list in one go, so that all
// three show the same set. The same_key setting is read anew on each call.
void Clips::UpdateSelectPhoneListSlot()
{
    pasteTargets = clipPasteTargets(registry(), readBoolSetting(SettingKey::same_key), controlId);
    form->pushButton_num->setText(QStringLiteral("设备数量：%1").arg(pasteTargets.size()));
    growTextsToFont({form->pushButton_num});
    if (deviceListWindow->isVisible())
        deviceListWindow->updateList(pasteTargets);
}

void Clips::showDeviceList()
{
    // The list opens at once with the targets known so far; 100 ms later the timer's slot
    // refreshes it, as it is visible by then.
    if (isVisible())
        targetTimer.start(targetDelayMs);
    deviceListWindow->show();
    deviceListWindow->raise();
    deviceListWindow->activateWindow();
    deviceListWindow->setFocus();
    deviceListWindow->move(placeAtPointer(deviceListWindow->size()));
    deviceListWindow->updateList(pasteTargets);
}

bool Clips::pasteToTargets(const QString& whole, const std::function<QString(int)>& textFor)
{
    UpdateSelectPhoneListSlot(); // never a stale list
    if (whole.isEmpty() || pasteTargets.isEmpty())
        return false;
    QList<CliResult> results;
    for (int i = 0; i < pasteTargets.size(); ++i) {
        const QSharedPointer<Device::DevicePhone>& dev = pasteTargets.at(i);
        // Starts as 1, so a phone without a tile counts as failed. An empty text is tested first
        // and gives 2, tile or not.
        CliResult result{dev->getDeviceId(), dev->getName(), 1};
        const QString text = textFor(i);
        if (text.isEmpty())
            result.status = 2;
        else if (const std::shared_ptr<Phone> tile = dev->getPhone())
            result.status = tile->msg_paste(text) ? 0 : 1;
        results << result;
    }
    showResults(results);
    return true;
}

void Clips::showResults(const QList<CliResult>& results)
{
    resultWindow->show();
    resultWindow->raise();
    resultWindow->activateWindow();
    resultWindow->setFocus();
    // Puts the two centres together. With the tool at x 100 and 773 wide its centre is 486; a
    // result window 291 wide has its own at 145, so its left edge goes to 341.
    const QRect centred(geometry().center() - resultWindow->rect().center(), resultWindow->size());
    resultWindow->move(clampInside(centred, availableGeometryAt(geometry().center())));
    resultWindow->setResults(results);
}

void Clips::paste_left()
{
    const QListWidgetItem* current = form->listWidget->currentItem();
    if (!current)
        return;
    const QString text = current->data(Qt::UserRole).toString();
    // Capturing by reference works because pasteToTargets calls the function only before it
    // returns.
    pasteToTargets(text, [&text](int) { return text; });
}

void Clips::paste_diretect()
{
    const QString text = form->plainTextEdit->toPlainText();
    // On false nothing was sent, so the typed text stays in the box.
    if (pasteToTargets(text, [&text](int) { return text; }))
        form->plainTextEdit->clear();
}

void Clips::paste_indiretect()
{
    const QString text = form->plainTextEdit->toPlainText();
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString firstSent;
    const auto lineFor = [&lines, &firstSent](int i) {
        // value(i) gives an empty string past the last line, which becomes status 2. "A", an empty
        // line and "C" over four phones send A, nothing, C, nothing, and firstSent is "A".
        const QString line = lines.value(i);
        if (firstSent.isEmpty())
            firstSent = line;
        return line;
    };
    if (!pasteToTargets(text, lineFor))
        return;
    // The history records it like any other copy.
    if (!firstSent.isEmpty())
        QGuiApplication::clipboard()->setText(firstSent, QClipboard::Clipboard);
    form->plainTextEdit->clear();
}
