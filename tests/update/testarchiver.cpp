// A test build of the console archiver: ORVANTA_FREE_SPACE_BYTES stands in for the free space of the output
// folder's file system (a negative figure, which the updater takes for "not known", leaves the real one). The
// shipped archiver never reads it.

#include "archivercommand.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    const char* given = std::getenv("ORVANTA_FREE_SPACE_BYTES");
    const std::int64_t freeSpace = given ? std::strtoll(given, nullptr, 10) : -1;
    return runArchiver(argc, argv, freeSpace >= 0 ? std::optional<std::int64_t>(freeSpace) : std::nullopt);
}
