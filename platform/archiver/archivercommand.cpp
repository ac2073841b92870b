#include "archivercommand.h"

#include "archiverprotocol.h"
#include "safeextract.h"

#include <clocale>
#include <iostream>
#include <string>
#include <string_view>

namespace {

struct Command {
    std::string outDir;
    std::string archive;
};

// Only the one form the updater uses is taken; an empty archive name would make libarchive read stdin.
std::optional<Command> parseCommand(int argc, char** argv)
{
    if (argc != 5)
        return std::nullopt;
    const std::string_view out = argv[3];
    const std::string_view archive = argv[4];
    if (std::string_view(argv[1]) != "x" || std::string_view(argv[2]) != "-y" || out.substr(0, 3) != "-op"
        || out.size() == 3 || archive.empty())
        return std::nullopt;
    return Command{std::string(out.substr(3)), std::string(archive)};
}

} // namespace

int runArchiver(int argc, char** argv, std::optional<std::int64_t> freeSpace)
{
    // libarchive hands out entry names in the locale's charset; in UTF-8 every name comes through intact.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const std::optional<Command> command = parseCommand(argc, argv);
    if (!command) {
        std::cerr << "usage: 7z x -y -op<output folder> <archive>\n";
        return 2;
    }
    try {
        orv::archiver::extractArchive(command->archive, command->outDir, freeSpace);
    } catch (const orv::archiver::NoRoomError& error) {
        std::cerr << "7z: " << error.what() << '\n' << orv::archiver::noRoomLine(error.unpacked) << '\n';
        return orv::archiver::noRoomExitCode;
    } catch (const std::exception& error) {
        std::cerr << "7z: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
