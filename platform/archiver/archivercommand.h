#pragma once
// The console archiver's command, as the updater starts it:
//   7z x -y -op<folder> <archive>
// extracts everything with full paths into <folder>, replacing existing files. It never reads stdin.
// Exit codes: 0 all extracted, 1 refused or failed (message on stderr), 2 wrong command line, and
// archiverprotocol.h's for an archive that does not fit on the disk.

#include <cstdint>
#include <optional>

// freeSpace stands in for the output file system's figure; only a test build of the archiver passes one.
int runArchiver(int argc, char** argv, std::optional<std::int64_t> freeSpace = std::nullopt);
