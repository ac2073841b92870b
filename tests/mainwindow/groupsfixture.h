#pragma once
// The signed-in main window over four devices in the test service's two groups ("游戏组" (id 3) with two,
// "办公组" (id 4) with one, one without), "set_cloud.ini" written beforehand as the sign-in would write it.
// Service group ids start above 2: the rows "全部" and "未分组" carry 0 and 1.

#include "devicemanager.h"
#include "login.h"
#include "mainwindowfixture.h"
#include "modaldriver.h"
#include "mymessagebox.h"
#include "scanthread.h"
#include "serviceaccount.h"
#include "servicedevices.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QSettings>
#include <QSignalSpy>

namespace groupsfixture {

const QStringList startRows{QStringLiteral("全部(4)"), QStringLiteral("未分组(1)"), QStringLiteral("游戏组(2)"),
                            QStringLiteral("办公组(1)")};

struct StoredEntry {
    int id;
    QString name;
    QString key;
};

inline void writeGroupsFile(const QList<StoredEntry>& entries, const QString& allKey = QString())
{
    QSettings settings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("maxGroupId"), 2);
    settings.setValue(QStringLiteral("groupAllKey"), allKey);
    settings.beginWriteArray(QStringLiteral("groups"), int(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("id"), entries[i].id);
        settings.setValue(QStringLiteral("name"), entries[i].name);
        settings.setValue(QStringLiteral("key"), entries[i].key);
    }
    settings.endArray();
}

inline QList<StoredEntry> readGroupsFile()
{
    QSettings settings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat);
    QList<StoredEntry> entries;
    const int count = settings.beginReadArray(QStringLiteral("groups"));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        entries << StoredEntry{settings.value(QStringLiteral("id")).toInt(),
                               settings.value(QStringLiteral("name")).toString(),
                               settings.value(QStringLiteral("key")).toString()};
    }
    settings.endArray();
    return entries;
}

inline QString fileText()
{
    QFile file(QStringLiteral("set_cloud.ini"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct GroupsFixture {
    mainwindowfixture::Fixture f;
    std::unique_ptr<MainWindow> window;

    void start()
    {
        f.start();
        f.service.devices().addRows(4);
    }

    // Before the window: the service's groups and rows, and the file as the sign-in leaves it.
    void prepare(const QList<StoredEntry>& keys = {}, const QString& allKey = QString())
    {
        f.prepare();
        f.service.account().setGroups({{3, QStringLiteral("游戏组")}, {4, QStringLiteral("办公组")}});
        f.service.account().setGroupRefusal(QString());
        f.service.account().setConfig(QStringLiteral("groupKey"), QString());
        const QStringList ids = f.service.devices().ids();
        const int groupIds[] = {3, 3, 4, 0};
        for (int i = 0; i < ids.size(); ++i)
            f.service.devices().setGroupId(ids[i], groupIds[i]);
        QList<StoredEntry> entries{{3, QStringLiteral("游戏组"), QString()}, {4, QStringLiteral("办公组"), QString()}};
        for (const StoredEntry& key : keys)
            entries[key.id - 3].key = key.key;
        writeGroupsFile(entries, allKey);
        // The process-wide scanner reported the end of its first scan to an earlier window: this window's first
        // scan reports its end too, as in a process of its own.
        ScanThread::instance()->setEmitFinish();
        window = mainwindowfixture::signedInWindow();
        // The scanner reads the group names from the file that the sign-in's calls rewrite meanwhile.
        QSignalSpy synced(&window->findChild<Login*>()->account(), &AccountSync::groupKeyDownloaded);
        QVERIFY(synced.wait(15000));
        // The process-wide scanner keeps its tick count from an earlier window: scan now rather than at its
        // next tenth tick.
        QMetaObject::invokeMethod(ScanThread::instance(), "scanCloudDevice", Qt::QueuedConnection);
    }

    QComboBox* combo() const { return window->findChild<QComboBox*>(QStringLiteral("comboBox")); }

    QStringList rows() const
    {
        QStringList texts;
        for (int i = 0; i < combo()->count(); ++i)
            texts << combo()->itemText(i);
        return texts;
    }

    QSharedPointer<Device::DevicePhone> device(int index)
    {
        QSharedPointer<Device::DevicePhone> dev;
        Device::DeviceManager::instance()->getDeviceById(f.service.devices().ids().at(index), dev);
        return dev;
    }

    // Devices whose list rows the filters leave visible.
    int visibleDevices() const
    {
        int visible = 0;
        for (const auto& dev : Device::DeviceManager::instance()->getDeviceList())
            visible += dev->isVisible() ? 1 : 0;
        return visible;
    }

    // Answers the next GroupEdit with a name and a key, or cancels it.
    void answerGroupEdit(const QString& name, const QString& key, bool accept = true)
    {
        onModal(window.get(), [name, key, accept](QWidget* modal) {
            QMetaObject::invokeMethod(modal, "setName", Q_ARG(QString, name));
            QMetaObject::invokeMethod(modal, "setKey", Q_ARG(QString, key));
            if (accept)
                QMetaObject::invokeMethod(modal, "on_btn_ok_clicked");
            else
                QMetaObject::invokeMethod(modal, "reject");
        });
    }

    void click(const char* button) const
    {
        QMetaObject::invokeMethod(window->findChild<QAbstractButton*>(QLatin1String(button)), "click");
    }
};

// Every toast shown while it lives, as "title: text"; each is closed as it shows.
class NoticeWatcher : public QObject {
public:
    NoticeWatcher() { qApp->installEventFilter(this); }
    ~NoticeWatcher() override { qApp->removeEventFilter(this); }

    QStringList shown;

    bool contains(const QString& text) const { return shown.contains(QStringLiteral("提示: ") + text); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<MyMessageBox*>(watched);
        if (box && event->type() == QEvent::Show) {
            shown << box->windowTitle() + QStringLiteral(": ")
                    + box->findChild<QLabel*>(QStringLiteral("MessageContent"))->text();
            QTimer::singleShot(0, box, &QWidget::close);
        }
        return false;
    }
};

} // namespace groupsfixture
