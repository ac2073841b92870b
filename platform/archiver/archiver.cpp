// The console archiver the updater starts to unpack a release; see archivercommand.h.

#include "archivercommand.h"

int main(int argc, char** argv)
{
    return runArchiver(argc, argv);
}
