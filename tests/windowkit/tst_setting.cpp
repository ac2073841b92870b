/*
 * Drives the settings dialog through its widgets and compares three views of the result: the
 * option objects, the INI files on disk and what the dialog shows. Relative file names work
 * because initTestCase moves into a temporary folder, and hot keys go through the simulated
 * shortcut backend, which it switches on before the first dialog exists. init deletes both INI
 * files and builds a fresh dialog for each test; tests that need prepared settings destroy it,
 * write the file and build another. The save tests block the file or hold its lock, then check the
 * message boxes, the untouched contents and the later successful save.
 */
#include "gltestmain.h"
#include "appoptions.h"
#include "boxanswerer.h"
#include "clientstart.h"
#include "exitmsgbox.h"
#include "fileoverride.h"
#include "heldlock.h"
#include "ticks.h"
#include "filetree.h"
#include "logcapture.h"
#include "qxtglobalshortcut.h"
#include "rawfiles.h"
#include "savenotices.h"
#include "setting.h"
#include "settingssaver.h"
#include "visualcheck.h"

#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocalServer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

// The simulated backend is told to refuse this key, so registering it fails predictably.
const QKeySequence refusedKey(QStringLiteral("Ctrl+R"));

// Reads through a new QSettings object, so the result is what a save has put into the file and not
// a value held by the dialog.
QVariantMap setIni()
{
    QSettings settings(QStringLiteral("set.ini"), QSettings::IniFormat);
    QVariantMap values;
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

// Gives null for a key missing from the table, so a new row in controlStoresAtOnce_data needs an
// entry here as well.
QObject* optionFor(const QString& key)
{
    AppOptions& o = AppOptions::instance();
    const QHash<QString, QObject*> options = {
        {o.cBox_main_p_cloud.key(), &o.cBox_main_p_cloud}, {o.cBox_min_f_cloud.key(), &o.cBox_min_f_cloud},
        {o.hs_main_cloud.key(), &o.hs_main_cloud},         {o.hs_min_cloud.key(), &o.hs_min_cloud},
        {o.rb_main_float.key(), &o.rb_main_float},         {o.cb_trans.key(), &o.cb_trans},
        {o.cb_ControlTop.key(), &o.cb_ControlTop},         {o.cb_directOp.key(), &o.cb_directOp},
        {o.cb_VEXAinput.key(), &o.cb_VEXAinput},           {o.ed_jpg.key(), &o.ed_jpg},
        {o.ed_mp4.key(), &o.ed_mp4},
    };
    return options.value(key);
}

// The option's valueChanged, whatever its argument type.
QByteArray valueChangedSignal(QObject* option)
{
    const QMetaObject* meta = option->metaObject();
    // Starting at methodOffset() looks only at methods declared by the option's own class; a
    // valueChanged inherited from a base would not be found.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() == "valueChanged")
            return QByteArray::number(QSIGNAL_CODE) + method.methodSignature();
    }
    // An empty name makes the QSignalSpy invalid, which the caller checks.
    return {};
}

bool showsIcon(const QPushButton* button, const QString& path)
{
    // Icons cannot be compared directly, so both are rendered at the same size and compared pixel
    // by pixel. isVisible() also needs the dialog itself to be shown, so call show() first.
    const QSize size(16, 16);
    return button->isVisible() && button->icon().pixmap(size).toImage() == QIcon(path).pixmap(size).toImage();
}

} // namespace

class TestSetting : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Reset and rebuilt inside some tests, so a pointer got from child() must not be kept across
    // that.
    std::unique_ptr<Setting> setting;
    QUrl openedUrl;

    // Never returns null: a missing or renamed widget aborts the run with its name, so callers use
    // the result unchecked.
    template <typename T>
    T* child(const QString& name) const
    {
        T* widget = setting->findChild<T*>(name);
        if (!widget)
            qFatal("no widget %s", qPrintable(name));
        return widget;
    }

    // Hot-key edits only take keys while they have the focus.
    void focus(QLineEdit* edit)
    {
        setting->show();
        // Focus is granted only in the active window, and not necessarily at once, hence the retry
        // below.
        QApplication::setActiveWindow(setting.get());
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
    }

    void pressHotKey(QLineEdit* edit, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        focus(edit);
        QTest::keyClick(edit, key, modifiers);
    }

    // Returns whether the entry exists at all, which tells a removed hot key from one stored as
    // empty text; the text is filled in only on request.
    static bool storedHotKey(const QString& key, QString* text = nullptr)
    {
        QSettings settings(QStringLiteral("set.ini"), QSettings::IniFormat);
        if (text)
            *text = settings.value(key).toString();
        return settings.contains(key);
    }

public slots:
    // Must stay a slot: QDesktopServices calls it by name through the meta-object.
    void openUrl(const QUrl& url) { openedUrl = url; }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Has to come before the first dialog, since "set.ini" is opened relative to the current
        // folder.
        QVERIFY(QDir::setCurrent(dir.path()));
        QxtGlobalShortcut::setTestBackend(true, {refusedKey});
    }

    void init()
    {
        QFile::remove(QStringLiteral("set.ini"));
        QFile::remove(QStringLiteral("set_cloud.ini"));
        // Built after the files are gone, so the dialog starts without stored settings.
        setting = std::make_unique<Setting>(nullptr);
    }

    void cleanup()
    {
        setting.reset();
        // Whatever a test put at the lock's name goes, also when it failed half-way.
        orv::files::removeTree(QFile::encodeName(dir.filePath(QStringLiteral("set.ini.lock"))).toStdString());
    }

    void controlStoresAtOnce_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("key");
        QTest::newRow("combo") << "cBox_main_p" << "cBox_main_p_cloud";
        QTest::newRow("combo outside the visible area") << "cBox_min_f" << "cBox_min_f_cloud";
        QTest::newRow("slider") << "hs_main" << "hs_main_cloud";
        QTest::newRow("small-picture slider") << "hs_min" << "hs_min_cloud";
        // Widget and key differ here: the pair is stored as one boolean, the state of
        // rb_main_float.
        QTest::newRow("radio pair") << "rb_main_fixed" << "rb_main_float";
        QTest::newRow("check box") << "cb_trans" << "cb_trans";
        QTest::newRow("on-top check box") << "cb_ControlTop" << "cb_ControlTop";
        QTest::newRow("direct operation") << "cb_directOp" << "cb_directOp";
        QTest::newRow("check box outside the visible area") << "cb_VEXAinput" << "cb_VEXAinput";
        QTest::newRow("screenshot folder") << "ed_jpg" << "ed_jpg";
        QTest::newRow("recording folder") << "ed_mp4" << "ed_mp4";
    }

    // Changes one control the way its type allows, then expects one signal, the new value in the
    // file and no other entry altered.
    void controlStoresAtOnce()
    {
        QFETCH(QString, widget);
        QFETCH(QString, key);
        QObject* option = optionFor(key);
        QVERIFY(option);
        QSignalSpy spy(option, valueChangedSignal(option).constData());
        QVERIFY(spy.isValid());
        // Taken after the dialog was built, so entries written during construction do not count as
        // changes.
        const QVariantMap before = setIni();

        QVariant shown;
        QWidget* control = child<QWidget>(widget);
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            // Wraps round at the end: with three entries, index 2 goes to 0, so the index changes
            // wherever the combo started.
            combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
            shown = combo->currentIndex();
        } else if (auto* slider = qobject_cast<QSlider*>(control)) {
            // At the maximum a step to the right would change nothing and emit nothing, so the
            // slider goes left there.
            QTest::keyClick(slider, slider->value() < slider->maximum() ? Qt::Key_Right : Qt::Key_Left);
            shown = slider->value();
        } else if (qobject_cast<QRadioButton*>(control)) {
            // Clicking a radio button that is already checked changes nothing, so the unchecked
            // one of the pair is clicked.
            auto* floating = child<QRadioButton>(QStringLiteral("rb_main_float"));
            (floating->isChecked() ? child<QRadioButton>(QStringLiteral("rb_main_fixed")) : floating)->click();
            shown = floating->isChecked();
        } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
            box->click();
            shown = box->isChecked();
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            // One character only, as each typed character is a change of its own and the spy
            // expects a single one.
            QTest::keyClicks(edit, QStringLiteral("x"));
            shown = edit->text();
        }

        QCOMPARE(spy.count(), 1);
        // Compared as text because an INI file gives its values back as strings: true becomes
        // "true", 11 becomes "11".
        QCOMPARE(spy.at(0).at(0).toString(), shown.toString());
        QVariantMap after = setIni();
        QCOMPARE(after.value(key).toString(), shown.toString());
        // The key is taken out of both maps, since it may have been absent before; what remains
        // must be identical.
        after.remove(key);
        QVariantMap unchanged = before;
        unchanged.remove(key);
        QCOMPARE(after, unchanged);
    }

    // The dialog saves as each control changes. A save that fails is told once, in a box over the dialog that names
    // the file and the cause, however many steps the slider is moved; the value holds in this run. Once a save
    // succeeds again, the next failure is told again. What stands at the lock's name and is no file fails the save
    // at once: the dialog is never held up.
    void failedSaveIsToldOnceOverTheDialog_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QString>("cause");
        // The %1 takes the reason the lock file is unusable. In the last row below %1 stands for a
        // line number, which the test fills in once the file is written.
        const QString lockCause = QStringLiteral("无法使用锁文件“set.ini.lock”（%1）");
        QTest::newRow("a read-only file") << "read-only" << QStringLiteral("文件被设为只读");
        QTest::newRow("a folder that may not be written") << "folder" << lockCause.arg(QStringLiteral("权限不足"));
        QTest::newRow("a FIFO at the lock's name") << "fifo" << lockCause.arg(QStringLiteral("同名的不是普通文件"));
        QTest::newRow("a socket at the lock's name") << "socket" << lockCause.arg(QStringLiteral("同名的不是普通文件"));
        QTest::newRow("a folder at the lock's name") << "lock folder" << lockCause.arg(QStringLiteral("同名的是一个文件夹"));
        // The file is left as the user wrote it; the cause names the line (the last, added below).
        QTest::newRow("a line the reader joins with the next")
            << "line" << QStringLiteral("第 %1 行“folder=C:\\”以“\\”结尾，读取时会把下一行并入它，文件保持原样（行尾的“\\”应写成“\\\\”）");
    }

    void failedSaveIsToldOnceOverTheDialog()
    {
        QFETCH(QString, blocker);
        QFETCH(QString, cause);
        prepareClientApplication(); // as main prepares it: failed saves are told in boxes
        BoxAnswerer boxes;
        boxes.look = [](MyMessageBox* box) {
            VERIFY_LOOKS_RIGHT(box);
            visualcheck::keepPicture(box, QStringLiteral("failed-save-") + QString::fromLatin1(QTest::currentDataTag()));
        };
        auto* slider = child<QSlider>(QStringLiteral("hs_main"));
        setting->show();
        QVERIFY(QTest::qWaitForWindowExposed(setting.get()));
        // Two moves guarantee at least one real change, and so a saved file, even if the slider
        // already stood at one of these values. It ends at the minimum, leaving room for the steps
        // to the right.
        slider->setValue(slider->minimum() + 1);
        slider->setValue(slider->minimum());
        const QByteArray saved = filetree::readFile(QStringLiteral("set.ini"));
        QVERIFY(!saved.isEmpty());
        const QString lock = QStringLiteral("set.ini.lock");
        // Declared outside the branches because the socket has to stay at the lock's name until
        // close() below.
        QLocalServer socket;
        // Kept so that the folder can be restored after the row that makes it read-only.
        const QFile::Permissions writable = QFile::permissions(dir.path());
        if (blocker == QLatin1String("read-only"))
            QVERIFY(QFile::setPermissions(QStringLiteral("set.ini"), QFile::ReadOwner | QFile::ReadGroup));
        else if (blocker == QLatin1String("folder"))
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        else if (blocker == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
        else if (blocker == QLatin1String("socket"))
            QVERIFY(socket.listen(dir.filePath(lock)));
        else if (blocker == QLatin1String("line"))
            QVERIFY(filetree::writeFile(QStringLiteral("set.ini"), saved + "folder=C:\\\n"));
        else
            QVERIFY(QDir().mkdir(lock));
        // Read after the blocker is in place, so it includes the added line; the failed saves must
        // leave exactly these bytes.
        const QByteArray before = filetree::readFile(QStringLiteral("set.ini"));
        if (blocker == QLatin1String("line"))
            cause = cause.arg(before.count('\n'));
        {
            // Limited to the three key presses; the checks and the restoring of permissions run
            // after it has ended.
            const WithoutFileOverride asUser;
            for (int step = 0; step < 3; ++step)
                QTest::keyClick(slider, Qt::Key_Right);
        }
        // From the minimum, three steps give minimum + 3: the option keeps the value although none
        // of the saves reached the file.
        QCOMPARE(AppOptions::instance().hs_main_cloud.get(), slider->minimum() + 3);
        const QString told = QStringLiteral("无法保存“%1”：%2。").arg(dir.filePath(QStringLiteral("set.ini")), cause);
        // The whole list is compared, so a second box for the second or third failed step would
        // fail here.
        QTRY_COMPARE(boxes.texts, QStringList{told});
        QTRY_VERIFY(!setting->findChild<MyMessageBox*>()); // seen and closed
        QVERIFY(QFile::setPermissions(dir.path(), writable));
        QVERIFY(QFile::setPermissions(QStringLiteral("set.ini"), QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(filetree::readFile(QStringLiteral("set.ini")), before);
        socket.close();
        // remove() takes the FIFO, rmdir() the folder; the last term accepts the rows that left
        // nothing at the lock's name, and a socket that close() has already cleaned up.
        QVERIFY(QFile::remove(lock) || QDir().rmdir(lock) || !QFile::exists(lock));
        QVERIFY(filetree::writeFile(QStringLiteral("set.ini"), saved)); // the user took the line out

        // The fourth step goes from minimum + 3 to minimum + 4 and is the first that can be saved;
        // the box count stays at one.
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(QSettings(QStringLiteral("set.ini"), QSettings::IniFormat).value(QStringLiteral("hs_main_cloud")).toInt(),
                 slider->minimum() + 4);
        QCOMPARE(boxes.texts.size(), 1);
    }

    // Another program holds the lock of "set.ini" (a client stopped while it saved): the dialog never waits for
    // it. Four options changed one after another are saved by one save that waits for the lock on a worker while
    // the dialog's thread goes on (a timer on it keeps firing); the lock still held when that one wait ends, the
    // box says another program holds it, once, and the file is as it was. Once the lock is let go, the next save
    // of the dialog, with nothing new, writes all four.
    void heldLockIsWaitedForOnceAwayFromTheWindow()
    {
        prepareClientApplication();
        BoxAnswerer boxes;
        boxes.look = [](MyMessageBox* box) {
            VERIFY_LOOKS_RIGHT(box);
            visualcheck::keepPicture(box, QStringLiteral("failed-save-held-lock"));
        };
        setting->show();
        QVERIFY(QTest::qWaitForWindowExposed(setting.get()));
        const QByteArray before = filetree::readFile(QStringLiteral("set.ini"));
        HeldLock held(dir.filePath(QStringLiteral("set.ini.lock")));
        QVERIFY(held.isHeld());
        // The dialog's own saver, found as its child object; its signal marks the end of the wait
        // on the worker.
        auto* saver = setting->findChild<SettingsSaver*>();
        QVERIFY(saver);
        // Must be listening before the first click, or the end of the wait could be missed.
        QSignalSpy ended(saver, &SettingsSaver::backgroundSaveEnded);
        int ticksWhileWaiting = 0;
        QTimer ticker;
        // Adds one for each tick during which the save is still waiting. These ticks fire only if
        // the dialog's thread keeps running its event loop, so the count shows it was not blocked.
        connect(&ticker, &QTimer::timeout, this, [&] { ticksWhileWaiting += saver->waiting(QStringLiteral("set.ini")); });
        ticker.start(10);
        logcapture::clear();
        const QtMessageHandler previous = qInstallMessageHandler(logcapture::handler);
        const QStringList boxNames{QStringLiteral("cb_trans"), QStringLiteral("cb_wifi"), QStringLiteral("cb_install"),
                                   QStringLiteral("cb_black")};
        QVariantMap changed;
        for (const QString& name : boxNames) {
            auto* box = child<QCheckBox>(name);
            box->click();
            // Noted in the spelling the INI file uses, for the comparison after the lock is
            // released.
            changed.insert(name, box->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
        }
        QVERIFY(saver->waiting(QStringLiteral("set.ini")));
        // The result is kept and checked only after the message handler is restored and the lock
        // released, because a failing QVERIFY returns at once and would skip both.
        const bool waited = ended.wait(60000);
        qInstallMessageHandler(previous);
        held.release();
        QVERIFY(waited);
        // At 10 ms a tick, 20 ticks mean the thread stayed responsive for about 200 ms of the wait
        // or more.
        QVERIFY2(ticksWhileWaiting >= 20, qPrintable(QString::number(ticksWhileWaiting)));
        const QString told = QStringLiteral("无法保存“%1”：另一个程序正在保存它，锁文件“set.ini.lock”一直未释放。")
                                 .arg(dir.filePath(QStringLiteral("set.ini")));
        QTRY_COMPARE(boxes.texts, QStringList{told});
        QTRY_VERIFY(!setting->findChild<MyMessageBox*>()); // seen and closed
        // Four changes but a single log entry: had each change started its own wait, there would
        // be more.
        QCOMPARE(logcapture::count(QStringLiteral("Cannot save")), 1); // one wait
        QCOMPARE(filetree::readFile(QStringLiteral("set.ini")), before);

        // Called by name through the meta-object, so saveSettings has to remain invokable that
        // way. No option changes here; the four values still pending from before must be written.
        QVERIFY(QMetaObject::invokeMethod(setting.get(), "saveSettings"));
        const QVariantMap after = setIni();
        for (auto it = changed.cbegin(); it != changed.cend(); ++it)
            QCOMPARE(after.value(it.key()).toString(), it.value().toString());
        QVERIFY(!saver->waiting(QStringLiteral("set.ini")));
        QCOMPARE(boxes.texts.size(), 1);
    }

    // Another program holds the lock of the file a change goes to: made outside the dialog (its global hot key,
    // an option a window sets, the exit box's kept answer), the change never waits for it on the window's thread
    // (a timer on it keeps firing while a worker waits), and is saved once the lock is let go, nothing told.
    void changesOutsideTheDialogNeverWaitForAHeldLock_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("key");
        QTest::newRow("the sync hot key") << "hot key" << "set.ini" << "same_mouse";
        QTest::newRow("an option a window sets") << "option" << "set.ini" << "cb_ControlTop";
        QTest::newRow("the exit box's kept answer") << "exit box" << "set_cloud.ini" << "ExitOptions/NoPrompt";
    }

    void changesOutsideTheDialogNeverWaitForAHeldLock()
    {
        QFETCH(QString, action);
        QFETCH(QString, file);
        QFETCH(QString, key);
        prepareClientApplication();
        const BoxAnswerer boxes;
        // The options start as false, so that the actions below really change them to true. This
        // happens before the lock is taken, so these saves are not the ones that wait.
        AppOptions::instance().cb_ControlTop.set(false);
        setting->same_key.set(false);
        setting->same_mouse.set(false);
        setting.reset();
        // Written while no dialog exists; the new one reads the hot key when it is built.
        QSettings(QStringLiteral("set.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("hotkey"), QStringLiteral("Ctrl+Shift+F6"));
        setting = std::make_unique<Setting>(nullptr);
        HeldLock held(dir.filePath(file + QStringLiteral(".lock")));
        QVERIFY(held.isHeld());
        const Ticks ticks;
        if (action == QLatin1String("hot key")) {
            // Both sync options are off, so the toggle turns them on and same_mouse is expected as
            // "true".
            QVERIFY(QxtGlobalShortcut::simulateActivation(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6)));
        } else if (action == QLatin1String("option")) {
            // No dialog takes part: the option is set directly and the outcome of its save is
            // handed on with no parent window.
            SaveNotices::tell(nullptr, AppOptions::instance().cb_ControlTop.set(true));
        } else {
            ExitMsgBox box(nullptr);
            box.findChild<QCheckBox*>(QStringLiteral("checkBoxNoPrompt"))->setChecked(true);
            QCOMPARE(box.chosenOptions(), 5);
        }
        // The wait is checked before and after the ticks, which proves that they were counted
        // while the save was still pending.
        QVERIFY(SettingsSaver::waiting(file));
        QTRY_VERIFY(ticks.count() >= 20);
        QVERIFY(SettingsSaver::waiting(file)); // still: the lock is let go within the worker's wait
        held.release();
        // The worker writes at some moment after the release, so the file is read anew until the
        // value appears.
        QTRY_COMPARE(QSettings(file, QSettings::IniFormat).value(key).toString(), QStringLiteral("true"));
        QTRY_VERIFY(!SettingsSaver::waiting(file));
        QCOMPARE(boxes.texts, QStringList());
    }

    void sliderFollowsSizeChangedElsewhere()
    {
        IntOption& size = AppOptions::instance().hs_main_cloud;
        // Picks a value that differs from the current one, 20 if it is 10 and otherwise 10, so
        // that set() is a real change.
        const int value = size.get() == 10 ? 20 : 10;
        size.set(value);
        QCOMPARE(child<QSlider>(QStringLiteral("hs_main"))->value(), value);
    }

    void setDirectOpActsLikeAClick()
    {
        BoolOption& direct = AppOptions::instance().cb_directOp;
        // The dialog is rebuilt with the option on, so setDirectOp(false) has something to switch
        // off, in the option as well as in the file.
        direct.set(true);
        setting.reset();
        setting = std::make_unique<Setting>(nullptr);
        setting->setDirectOp(false);
        QVERIFY(!direct.get());
        QCOMPARE(setIni().value(QStringLiteral("cb_directOp")).toString(), QStringLiteral("false"));
    }

    void defaultPasteKeyIsRegisteredAtStart()
    {
        // init removed "set.ini", so this is the built-in default; the sync hot key has none and
        // stays empty.
        QCOMPARE(child<QLineEdit>(QStringLiteral("ed_paste"))->text(), QStringLiteral("Ctrl+D"));
        QVERIFY(child<QLineEdit>(QStringLiteral("ed_same"))->text().isEmpty());
        setting->show();
        QVERIFY(showsIcon(child<QPushButton>(QStringLiteral("btn_ok_2")), QStringLiteral(":/resource/same/ok.png")));
        QSignalSpy paste(setting.get(), &Setting::pasteSig);
        QVERIFY(QxtGlobalShortcut::simulateActivation(QKeySequence(QStringLiteral("Ctrl+D"))));
        QCOMPARE(paste.count(), 1);
    }

    void modifierAloneClearsThenCombinationSets()
    {
        auto* edit = child<QLineEdit>(QStringLiteral("ed_paste"));
        // A modifier without a key counts as clearing: the text, the stored entry, both buttons
        // and the registration all go.
        pressHotKey(edit, Qt::Key_Control, Qt::ControlModifier);
        QVERIFY(edit->text().isEmpty());
        QVERIFY(!storedHotKey(QStringLiteral("hotkeyPaste")));
        QVERIFY(child<QPushButton>(QStringLiteral("btn_del_2"))->isHidden());
        QVERIFY(child<QPushButton>(QStringLiteral("btn_ok_2"))->isHidden());
        QVERIFY(!QxtGlobalShortcut::simulateActivation(QKeySequence(QStringLiteral("Ctrl+D"))));

        // The same edit must accept a new combination after having been cleared, and register it
        // at once.
        pressHotKey(edit, Qt::Key_E, Qt::ControlModifier);
        QString stored;
        QVERIFY(storedHotKey(QStringLiteral("hotkeyPaste"), &stored));
        QCOMPARE(stored, QStringLiteral("Ctrl+E"));
        QCOMPARE(edit->text(), QStringLiteral("Ctrl+E"));
        QSignalSpy paste(setting.get(), &Setting::pasteSig);
        QVERIFY(QxtGlobalShortcut::simulateActivation(QKeySequence(QStringLiteral("Ctrl+E"))));
        QCOMPARE(paste.count(), 1);
    }

    void cancelledHotKeysAreFreeUntilReloaded()
    {
        const QKeySequence paste(QStringLiteral("Ctrl+D"));
        // Gives up the registration only; the text in the edit stays, and reLoadSetting registers
        // the key again.
        setting->cancelHotKey();
        QVERIFY(!QxtGlobalShortcut::simulateActivation(paste));
        {
            // The inner scope ends this holder before the reload, leaving the key free for the
            // dialog to take back.
            QxtGlobalShortcut groupKey; // the group hot keys can now take the key
            QVERIFY(groupKey.setShortcut(paste));
        }
        QCOMPARE(child<QLineEdit>(QStringLiteral("ed_paste"))->text(), QStringLiteral("Ctrl+D"));
        setting->reLoadSetting();
        QSignalSpy pasted(setting.get(), &Setting::pasteSig);
        QVERIFY(QxtGlobalShortcut::simulateActivation(paste));
        QCOMPARE(pasted.count(), 1);
    }

    void refusedHotKeyShowsItsState()
    {
        auto* edit = child<QLineEdit>(QStringLiteral("ed_same"));
        // Has to be announced before the key press; the test also fails if this message does not
        // appear.
        QTest::ignoreMessage(QtDebugMsg, "注册同步开关切换热键失败！");
        pressHotKey(edit, Qt::Key_R, Qt::ControlModifier);
        // A refused key is still shown and stored, so the user sees which combination failed.
        QCOMPARE(edit->text(), refusedKey.toString(QKeySequence::PortableText));
        QString stored;
        QVERIFY(storedHotKey(QStringLiteral("hotkey"), &stored));
        QCOMPARE(stored, QStringLiteral("Ctrl+R"));
        // In the refused state the button names do not match their pictures: btn_ok carries the
        // delete icon and btn_del the error icon.
        QVERIFY(showsIcon(child<QPushButton>(QStringLiteral("btn_ok")), QStringLiteral(":/resource/same/del.png")));
        QVERIFY(showsIcon(child<QPushButton>(QStringLiteral("btn_del")), QStringLiteral(":/resource/same/error.png")));
    }

    void deleteButtonClearsHotKey()
    {
        auto* edit = child<QLineEdit>(QStringLiteral("ed_same"));
        // Stored first, so that the delete button has an entry, a text and a registration to
        // remove.
        pressHotKey(edit, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(storedHotKey(QStringLiteral("hotkey")));
        QTest::mouseClick(child<QPushButton>(QStringLiteral("btn_del")), Qt::LeftButton);
        QVERIFY(edit->text().isEmpty());
        QVERIFY(!storedHotKey(QStringLiteral("hotkey")));
        QVERIFY(child<QPushButton>(QStringLiteral("btn_ok"))->isHidden());
        QVERIFY(!QxtGlobalShortcut::simulateActivation(QKeySequence(QStringLiteral("Ctrl+Shift+S"))));
    }

    void storedSyncKeyTogglesSynchronousOperation()
    {
        setting.reset();
        QSettings(QStringLiteral("set.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("hotkey"), QStringLiteral("Ctrl+Shift+F5"));
        setting = std::make_unique<Setting>(nullptr);
        QCOMPARE(child<QLineEdit>(QStringLiteral("ed_same"))->text(), QStringLiteral("Ctrl+Shift+F5"));

        const QKeySequence key(Qt::CTRL | Qt::SHIFT | Qt::Key_F5);
        // Starts from a mixed state. The first press turns both options on instead of flipping
        // each, and the second, with both on, turns both off.
        setting->same_key.set(true);
        setting->same_mouse.set(false);
        QVERIFY(QxtGlobalShortcut::simulateActivation(key));
        QVERIFY(setting->same_key.get() && setting->same_mouse.get());
        QVERIFY(readBoolSetting(QStringLiteral("same_mouse")));
        QVERIFY(QxtGlobalShortcut::simulateActivation(key));
        QVERIFY(!setting->same_key.get() && !setting->same_mouse.get());
        QVERIFY(!readBoolSetting(QStringLiteral("same_key")));
    }

    void promptCheckBoxFollowsExitOptions()
    {
        auto* prompt = child<QCheckBox>(QStringLiteral("cb_prompt"));
        setting->show();
        // The check box is the inverse of the stored value: checked means that NoPrompt is
        // "false".
        QVERIFY(prompt->isChecked());
        QCOMPARE(QSettings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat)
                     .value(QStringLiteral("ExitOptions/NoPrompt"))
                     .toString(),
                 QStringLiteral("false"));
        prompt->click();
        QVERIFY(!ExitMsgBox::shouldPrompt());
    }

    void showsEveryTextWhole_data()
    {
        QTest::addColumn<bool>("everythingOn");
        QTest::newRow("as first opened") << false;
        QTest::newRow("every option on, both hot keys set") << true;
    }

    void showsEveryTextWhole()
    {
        QFETCH(bool, everythingOn);
        if (everythingOn) {
            // Checked options may reveal or enable more of the dialog, so texts are examined in
            // this state as well.
            for (QCheckBox* box : setting->findChildren<QCheckBox*>())
                box->setChecked(true);
            child<QRadioButton>(QStringLiteral("rb_main_fixed"))->setChecked(true);
            // Only the sync hot key needs setting; the paste hot key already has its default.
            pressHotKey(child<QLineEdit>(QStringLiteral("ed_same")), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        }
        setting->show();
        QVERIFY(QTest::qWaitForWindowExposed(setting.get()));
        visualcheck::keepPicture(setting.get(), QStringLiteral("setting-") + QLatin1String(QTest::currentDataTag()));
        VERIFY_LOOKS_RIGHT(setting.get());
        QCOMPARE(setting->windowTitle(), QStringLiteral("全局设置"));
    }

    // The exit dialog the settings' prompt option governs.
    void exitDialogShowsItsTextsWhole()
    {
        ExitMsgBox box(nullptr);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        visualcheck::keepPicture(&box, QStringLiteral("exitmsgbox"));
        VERIFY_LOOKS_RIGHT(&box);
    }

    // The three labels in front of the hot-key edits end where the edits begin.
    void hotKeyLabelsLineUp()
    {
        const int right = child<QLineEdit>(QStringLiteral("ed_paste"))->geometry().left();
        for (const char* name : {"label_17", "label_16", "label_20"}) {
            const QLabel* label = child<QLabel>(QLatin1String(name));
            // QRect::right() is the last pixel inside. With the edit starting at x = 100, a label
            // may end anywhere from 94 to 99, neither overlapping the edit nor leaving a wide gap.
            QVERIFY2(label->geometry().right() < right && label->geometry().right() >= right - 6, name);
            QCOMPARE(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        }
    }

    // A ticked option is written as dark as an unticked one, not in the grey of a disabled one.
    void checkedOptionsLookEnabled()
    {
        auto* box = child<QCheckBox>(QStringLiteral("cb_trans"));
        box->setChecked(true);
        setting->show();
        QVERIFY(QTest::qWaitForWindowExposed(setting.get()));
        const QImage picture = box->grab().toImage();
        // Looks for the darkest pixel, 0 being black and 255 white. The scan skips the left third,
        // where the box and its tick would be dark whatever the colour of the text.
        int darkest = 255;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = picture.width() / 3; x < picture.width(); ++x)
                darkest = qMin(darkest, qGray(picture.pixel(x, y)));
        }
        // Text in the grey of a disabled option would not get below this threshold.
        QVERIFY2(darkest < 0x50, qPrintable(QString::number(darkest)));
    }

    // The footer keeps a margin to the dialog's bottom edge, where the dialog shows it.
    void footerKeepsAMargin()
    {
        setting->show();
        QVERIFY(QTest::qWaitForWindowExposed(setting.get()));
        const QLabel* footer = child<QLabel>(QStringLiteral("label_19"));
        // The footer's lower edge in the dialog's coordinates, which holds however deeply the
        // label is nested. In a dialog 400 high it may be at 390 at most.
        const int bottom = footer->mapTo(setting.get(), QPoint(0, footer->height())).y();
        QVERIFY2(setting->height() - bottom >= 10, qPrintable(QString::number(bottom)));
    }

    void openButtonOpensTheFolder()
    {
        // Takes over file URLs, so the click reaches openUrl above and no file manager is started.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
        child<QLineEdit>(QStringLiteral("ed_jpg"))->setText(dir.path());
        QTest::mouseClick(child<QPushButton>(QStringLiteral("btn_openJpg")), Qt::LeftButton);
        // Removed before the compare, because a failing QCOMPARE returns and would leave the
        // handler in place for later code.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(openedUrl, QUrl::fromLocalFile(dir.path()));
    }
};

ORV_GL_TEST_MAIN(TestSetting)
#include "tst_setting.moc"
