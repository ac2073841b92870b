/*
 * Gives keys of "set.ini" one QString constant apiece, whose text repeats its identifier exactly.
 * The text is what the file stores: changing it leaves a value saved under the old key unread,
 * while renaming only the identifier leaves the file alone. No key holds a slash, so none names a
 * group by itself. The list is not complete: updatehosts.cpp reads "updateHosts" through its own
 * literal.
 */
#pragma once
// Keys of "set.ini".

#include <QString>

namespace SettingKey {
// Being inline, each constant is one object shared by every source file that includes this header,
// and QStringLiteral builds its data at compile time.
inline const QString cBox_AllType = QStringLiteral("cBox_AllType");
inline const QString cBox_main_f_cloud = QStringLiteral("cBox_main_f_cloud");
inline const QString cBox_main_p_cloud = QStringLiteral("cBox_main_p_cloud");
inline const QString cBox_min_f_cloud = QStringLiteral("cBox_min_f_cloud");
inline const QString cBox_min_p_cloud = QStringLiteral("cBox_min_p_cloud");
inline const QString cb_VEXAinput = QStringLiteral("cb_VEXAinput");
inline const QString cb_ControlTop = QStringLiteral("cb_ControlTop");
inline const QString cb_always = QStringLiteral("cb_always");
inline const QString cb_black = QStringLiteral("cb_black");
inline const QString cb_directOp = QStringLiteral("cb_directOp");
inline const QString cb_displayInput = QStringLiteral("cb_displayInput");
inline const QString cb_install = QStringLiteral("cb_install");
inline const QString cb_main_selected = QStringLiteral("cb_main_selected");
inline const QString cb_secondScreenFPS = QStringLiteral("cb_secondScreenFPS");
// A key of its own beside cb_trans: QSettings matches whole keys, so neither value stands in for
// the other.
inline const QString cb_trans2 = QStringLiteral("cb_trans2");
inline const QString cb_trans = QStringLiteral("cb_trans");
inline const QString cb_wifi = QStringLiteral("cb_wifi");
inline const QString day_expiration_reminder = QStringLiteral("day_expiration_reminder");
inline const QString ed_jpg = QStringLiteral("ed_jpg");
inline const QString ed_mp4 = QStringLiteral("ed_mp4");
inline const QString groupsSelect = QStringLiteral("groupsSelect");
inline const QString hs_main_cloud = QStringLiteral("hs_main_cloud");
inline const QString hs_min_cloud = QStringLiteral("hs_min_cloud");
inline const QString onlySelected = QStringLiteral("onlySelected");
inline const QString qqGroup = QStringLiteral("qqGroup");
inline const QString rb_main_float = QStringLiteral("rb_main_float");
inline const QString recon_delay = QStringLiteral("recon_delay");
inline const QString recon_times = QStringLiteral("recon_times");
inline const QString showHorizon = QStringLiteral("showHorizon");
inline const QString showMax = QStringLiteral("showMax");
inline const QString same_key = QStringLiteral("same_key");
inline const QString same_mouse = QStringLiteral("same_mouse");
} // namespace SettingKey
