// A test build of the console archiver: ORVANTA_FREE_SPACE_BYTES stands in for the free space of the output
// folder's file system. The shipped archiver never reads it.

#include "archivercommand.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    const char* freeSpace = std::getenv("ORVANTA_FREE_SPACE_BYTES");
    return runArchiver(argc, argv,
                       freeSpace ? std::optional<std::int64_t>(std::strtoll(freeSpace, nullptr, 10)) : std::nullopt);
}
