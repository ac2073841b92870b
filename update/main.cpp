// The updater `update`; see updaterprogram.h.

#include "updaterprogram.h"

int main(int argc, char** argv)
{
    return runUpdater(argc, argv);
}
