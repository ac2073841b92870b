#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace orv::archiver {

// Anything that stops an extraction; the message names the archive entry where there is one.
class ExtractError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The archive's files do not fit on the output folder's disk.
class NoRoomError : public ExtractError {
public:
    NoRoomError(const std::string& what, std::int64_t unpacked) : ExtractError(what), unpacked(unpacked) {}
    std::int64_t unpacked; // what the archive unpacks to, at least
};

// Checks every entry of the archive first, so a refused archive writes nothing, then extracts it under outDir
// (created if missing). Only files and folders with relative paths inside outDir are taken; a link, in the
// archive or already in outDir, is never followed. Existing files are replaced. Zip names without the UTF-8
// flag are read as GBK; a name that is still not UTF-8 is refused, and so is an archive whose sizes add up
// to more than the free space of outDir's file system less 256 MiB (NoRoomError, as is a full disk met while
// writing). Every file gets its entry's size.
// freeSpace stands in for the file system's figure (a test build's only).
void extractArchive(const std::string& archivePath, const std::string& outDir,
                    std::optional<std::int64_t> freeSpace = std::nullopt);

} // namespace orv::archiver
