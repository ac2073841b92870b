#pragma once
// The updater's window: the two version numbers and a progress slider. One second after it is shown it
// ends the client, then a pool task downloads, unpacks and installs the release.

#include "updatehooks.h"

#include <QMainWindow>
#include <QString>

#include <memory>

namespace Ui {
class MainWindow;
}

class UpdateWorker;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(int argc, char** argv, QWidget* parent = nullptr);
    ~MainWindow() override;

    // False when the command line was not 4 or 5 arguments: the program then ends without a window.
    bool argumentsValid() const { return validArguments; }
    // Before the window is shown; a test build's only.
    void setHooks(UpdateHooks testHooks) { hooks = std::move(testHooks); }
    // Ends the update once the event loop is over: a download, unpack, wait or write in progress stops, a rename
    // phase ends whole. True when the whole release was installed.
    bool finishUpdate();

protected:
    void showEvent(QShowEvent* event) override;
    // Closing stops the update, unless its files are already being put in place: that phase ends first.
    void closeEvent(QCloseEvent* event) override;

private slots:
    void startUpdateProcess();
    void onDownloadProgress(int progress);
    void onCopyProgress(int progress);
    void onWorkerFinished();
    void onWorkerError(const QString& message);

private:
    void setUpTitleBar();
    bool readArguments(int argc, char** argv);

    Ui::MainWindow* ui;
    QString downloadUrl;
    QString currentVersionText;
    QString latestVersionText;
    qint64 mainProcessId = 0;
    QString mainExeName;
    QString archivePath;
    QString extractDir;
    QString archiverPath;
    bool validArguments = false;
    bool updateStarted = false;
    UpdateHooks hooks;
    std::shared_ptr<UpdateWorker> worker;
};
