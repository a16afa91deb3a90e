/*
 * Fills one Installation from the constants of the bundle and configured namespaces; it reads no
 * environment variable, argument or file, so a caller cannot move a path through this function.
 * The identifier gets an explicit std::string because the field owns its text.
 */
#include "platform/privileged/installation.hpp"

#include "platform/bundle/version.hpp"
#include "platform/privileged/installation_paths.hpp"

namespace brackenfold::platform::privileged {

Installation Installation::system() {
    return Installation{
        .appBundleIdentifier = std::string(bundle::build::appBundleIdentifier),
        .adminProgram = configured::adminProgram,
        .bundledProgramsDirectory = configured::bundledProgramsDirectory,
        .bundledUnitsDirectory = configured::bundledUnitsDirectory,
        .daemonsDirectory = configured::daemonsDirectory,
        .unitsDirectory = configured::unitsDirectory,
        .configurationDirectory = configured::configurationDirectory,
        .systemctlProgram = configured::systemctlProgram,
    };
}

}  // namespace brackenfold::platform::privileged
