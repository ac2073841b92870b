#pragma once
// The process-wide option objects, one per key of "set.ini" ("same_key" and "same_mouse" belong to the
// settings dialog). Built on first use; `main` makes that happen before the first view exists.

#include "options.h"
#include "settingkeys.h"

struct AppOptions {
    static AppOptions& instance();

    IntOption cBox_AllType{SettingKey::cBox_AllType, 0};
    IntOption cBox_main_f_cloud{SettingKey::cBox_main_f_cloud, 1};
    IntOption cBox_main_p_cloud{SettingKey::cBox_main_p_cloud, 2};
    IntOption cBox_min_f_cloud{SettingKey::cBox_min_f_cloud, 0};
    IntOption cBox_min_p_cloud{SettingKey::cBox_min_p_cloud, 0};
    BoolOption cb_VEXAinput{SettingKey::cb_VEXAinput, false};
    BoolOption cb_ControlTop{SettingKey::cb_ControlTop, false};
    BoolOption cb_always{SettingKey::cb_always, false};
    BoolOption cb_black{SettingKey::cb_black, false};
    BoolOption cb_directOp{SettingKey::cb_directOp, false};
    BoolOption cb_displayInput{SettingKey::cb_displayInput, false};
    BoolOption cb_install{SettingKey::cb_install, false};
    BoolOption cb_main_selected{SettingKey::cb_main_selected, false};
    IntOption cb_secondScreenFPS{SettingKey::cb_secondScreenFPS, 0};
    BoolOption cb_trans2{SettingKey::cb_trans2, false};
    BoolOption cb_trans{SettingKey::cb_trans, false};
    BoolOption cb_wifi{SettingKey::cb_wifi, false};
    StringOption day_expiration_reminder{SettingKey::day_expiration_reminder, QString()};
    StringOption ed_jpg{SettingKey::ed_jpg, desktopFolder()};
    StringOption ed_mp4{SettingKey::ed_mp4, desktopFolder()};
    BoolOption groupsSelect{SettingKey::groupsSelect, false};
    IntOption hs_main_cloud{SettingKey::hs_main_cloud, 50};
    IntOption hs_min_cloud{SettingKey::hs_min_cloud, 0};
    BoolOption onlySelected{SettingKey::onlySelected, false};
    // The user group's QQ number the title area shows; the default is a placeholder, not a real group.
    StringOption qqGroup{SettingKey::qqGroup, QStringLiteral("100000")};
    BoolOption rb_main_float{SettingKey::rb_main_float, true};
    IntOption recon_delay{SettingKey::recon_delay, 60000};
    IntOption recon_times{SettingKey::recon_times, 3};
    BoolOption showHorizon{SettingKey::showHorizon, false};
    BoolOption showMax{SettingKey::showMax, false};

private:
    AppOptions() = default;
    static QString desktopFolder();
};
