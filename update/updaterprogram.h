#pragma once
// The updater program: started by the client with the release address, both version numbers, the client's
// process id and, optionally, the client's file name. Exit status 0 only when the whole release was
// installed; 1 after a failure or a cancel, 2 for a wrong command line.

#include "updatehooks.h"

// The shipped program passes no hooks; only a test build of the updater does.
int runUpdater(int argc, char** argv, const UpdateHooks& hooks = {});
