#pragma once
// The paste tool window "剪切粘贴窗口": docked beside a control window, it pastes a text of the clipboard
// history, its text box, or the box's lines one per phone into the target phones (cliptargets.h) and shows
// the outcome in a ClipSta window. GUI thread; one per process, created hidden by the main window.

#include "clipsta.h"
#include "cliptargets.h"
#include "cliphistory.h"
#include "registryref.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class ClipDevs;
class ControlWindowDialog;
class QPushButton;
namespace Ui {
class ClipsClass;
}

class Clips : public QWidget {
    Q_OBJECT
public:
    static constexpr int expandedWidth = 773;
    static constexpr int collapsedWidth = 418;
    static constexpr int targetDelayMs = 100;

    explicit Clips(QWidget* parent = nullptr);
    ~Clips() override;

    // The registry targets are looked up in; the process's one (at each use) by default.
    void setDeviceRegistry(Device::DeviceManager* registry);

public slots:
    void updateList(QList<ClipData> updatedList);
    // A burst of calls rebuilds the targets once, 100 ms after the last; nothing while hidden.
    void UpdateSelectPhoneList();
    void setCOntrolID(QString id);
    // The sender is the control window that moved; others are ignored.
    void PosMove();
    void PosMoveC(ControlWindowDialog* dialog);

private slots:
    void UpdateSelectPhoneListSlot();
    void paste_left();
    void paste_diretect();
    void paste_indiretect();
    void closeFrame();
    void refreshDisFrame();
    void clear();
    void toggleWidth();
    void showDeviceList();

private:
    // ---- clips.cpp: construction, looks, docking and width ----
    void applyLooks();
    void connectButtons();
    void setWidthCollapsed(bool collapsed);

    // ---- clips_paste.cpp ----
    // Rebuilds the targets, sends textFor(i) to target i (an empty text: "no content") and shows the outcome.
    // False, with nothing sent or shown, when `whole` is empty or there is no target.
    bool pasteToTargets(const QString& whole, const std::function<QString(int)>& textFor);
    void showResults(const QList<CliResult>& results);
    Device::DeviceManager* registry() const { return targetRegistry.get(); }

    Ui::ClipsClass* form;
    QTimer targetTimer{this};
    ClipSta* resultWindow;
    ClipDevs* deviceListWindow;
    QPushButton* m_pButton_clear;
    ClipTargets pasteTargets;
    QString controlId;
    Device::RegistryRef targetRegistry;
};
