/*
 * Recognises main programs by the end of their file name and maps a release's entry to its
 * installed name, both from one table of name pairs.
 */
#include "mainprogram.h"

#include "globals.h"

#include <array>

namespace {

struct MainProgram {
    const char* releaseName; // base name inside a release
    const char* suffix;      // what every installed copy's base name ends with
};

constexpr std::array<MainProgram, 2> mainPrograms{{{"Vexa云手机", "云手机"}, {"Vexa投屏", "投屏"}}};

QString fileName(const char* baseName)
{
    return programFileName(QString::fromUtf8(baseName));
}

} // namespace

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

bool isMainProgramName(const QString& fileName)
{
    for (const MainProgram& program : mainPrograms) {
        // The leading :: is needed because the parameter hides the helper of the same name.
        if (fileName.endsWith(::fileName(program.suffix)))
            return true;
    }
    return false;
}

QString installedName(const QString& entry, const QString& mainExeName)
{
    for (const MainProgram& program : mainPrograms) {
        // Both kinds must agree: for an installed "My云手机", "Vexa云手机" takes that name while
        // "Vexa投屏" keeps its own. An empty mainExeName matches no suffix, so entries stay
        // unrenamed.
        if (entry == fileName(program.releaseName) && mainExeName.endsWith(fileName(program.suffix)))
            return mainExeName;
    }
    return entry;
}
