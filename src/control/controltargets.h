#pragma once
// Which phones an input of the control window reaches: the phone under control, then, with synchronisation
// on, every other checked, online device whose list row is selected and visible and that has a tile.

#include <QList>

#include <memory>

class Phone;

// GUI thread (reads the devices' mirrored row state). Empty without a held phone.
QList<std::shared_ptr<Phone>> controlTargets(const std::shared_ptr<Phone>& held, bool synchronised);
