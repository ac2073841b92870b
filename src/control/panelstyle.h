#pragma once
// The light look of the panels beside the control window (app list, quick phrases).

#include <QString>

// `frameName`: the object name of the panel's bordered frame.
QString lightPanelStyle(const QString& frameName);
