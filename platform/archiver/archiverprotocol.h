#pragma once
// What the console archiver tells the updater besides success and failure: an archive whose files do not fit on
// the output folder's disk (found before a byte is written, or met while writing) ends it with noRoomExitCode,
// and a line on its standard error that starts with noRoomPrefix and gives what the archive unpacks to, in
// bytes, at least. Shared by the archiver and the updater.

#include <cstdint>
#include <string>

namespace orv::archiver {

constexpr int noRoomExitCode = 3;
constexpr char noRoomPrefix[] = "7z: no room: the archive unpacks to ";

inline std::string noRoomLine(std::int64_t bytes)
{
    return noRoomPrefix + std::to_string(bytes) + " bytes";
}

} // namespace orv::archiver
