/*
 * Carries out one administrative command: it installs a daemon's program, version file and unit,
 * saves the filter or proxy settings, and starts, stops or removes services through systemctl.
 * executeAdminCommand builds an Executor for the call and picks its method from the command's
 * type. The Executor carries nothing over from step to step but its two references; whether a unit
 * is installed and what is configured is read from disk when needed. Directories are opened
 * through openTrustedDirectory, and the files in them are then reached through the handle it
 * returns. When steps fail, the status of the first failure is the one returned.
 */
#include "platform/privileged/admin_actions.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "core/flow/overloaded.hpp"
#include "platform/privileged/configuration_document.hpp"
#include "platform/privileged/daemon_version.hpp"
#include "platform/privileged/process.hpp"
#include "platform/privileged/trusted_directory.hpp"

namespace brackenfold::platform::privileged {
namespace {

// A program of ours is a few megabytes; a sanitizer build with debug
// information some tens. Anything larger is not one of ours.
constexpr std::size_t programLimit = 512u * 1024u * 1024u;
constexpr std::size_t unitLimit = 64u * 1024u;
constexpr std::size_t versionLimit = 4096u;
constexpr std::size_t documentLimit = 64u * 1024u;
// systemd's own default start timeout; a start that takes longer has failed.
constexpr std::chrono::seconds systemctlTimeout{90};

class Executor {
public:
    Executor(const Installation& installation, const log::Logger& log) : installation_(installation), log_(log) {}

    // The reload has to stand between the copy and the restart, because systemd goes on using the
    // unit definition it has loaded until it is told to read the files again. When the reload or
    // the restart fails, the newly installed files stay where they are.
    AdminStatus activate(Daemon daemon) {
        if (const auto status = installCopy(daemon); status != AdminStatus::succeeded) return status;
        if (const auto status = systemctl({"daemon-reload"}); status != AdminStatus::succeeded) return status;
        // A running service keeps the replaced program open; restart it so
        // that the new copy is what runs. A stopped one stays stopped.
        return systemctl({"try-restart", std::string(unitName(daemon))});
    }

    // Unlike activate, this leaves the namer enabled for boot and running. "enable" without --now
    // does not start a unit, and "restart" also starts one that was stopped, so the same sequence
    // serves a first registration and an update.
    AdminStatus registerNamer() {
        if (const auto status = installCopy(Daemon::namer); status != AdminStatus::succeeded) return status;
        const std::string unit(unitName(Daemon::namer));
        for (const auto& words : {std::vector<std::string>{"daemon-reload"}, std::vector<std::string>{"enable", unit},
                                  std::vector<std::string>{"restart", unit}}) {
            if (const auto status = systemctl(words); status != AdminStatus::succeeded) return status;
        }
        return AdminStatus::succeeded;
    }

    // Takes the unit out of the boot sequence and stops it, but leaves the installed files;
    // uninstall is what deletes them. Without a unit file there is nothing to undo, so the call
    // counts as a success.
    AdminStatus unregisterNamer() {
        if (!unitInstalled(Daemon::namer)) return AdminStatus::succeeded;
        return systemctl({"disable", "--now", std::string(unitName(Daemon::namer))});
    }

    // The two lambdas are what sets this apart from saveProxy. The first replaces the filter
    // section and leaves the proxy's alone; the second tells whether a document has the filter
    // enabled, and a document without that section counts as disabled.
    AdminStatus saveFilter(const netconfig::FilterSettings& settings, bool install) {
        return updateDocument(
            Daemon::filter, settings.enabled, install,
            [&](ConfigurationDocument& document) { document.filter = settings; },
            [](const ConfigurationDocument& document) { return document.filter && document.filter->enabled; });
    }

    // Enabled means started now and at boot: the app starts the proxy right
    // after saving it enabled, and asking for the start separately would ask
    // for a second authentication.
    AdminStatus saveProxy(const netconfig::ProxySettings& settings, bool install) {
        return updateDocument(
            Daemon::proxy, settings.enabled, install,
            [&](ConfigurationDocument& document) { document.transparentProxy = settings; },
            [](const ConfigurationDocument& document) {
                return document.transparentProxy && document.transparentProxy->enabled;
            });
    }

    // Every step is tried even when one fails: the more of it is gone, the
    // less of the product outlives its package.
    AdminStatus uninstall() {
        // The three directories are opened before the first change, so that one refused directory
        // ends the uninstall with everything still in place. A missing directory is no error: its
        // handle is empty and the steps below skip it.
        const auto units = openTrustedDirectory(installation_.unitsDirectory, false);
        const auto daemons = openTrustedDirectory(installation_.daemonsDirectory, false);
        const auto configuration = openTrustedDirectory(installation_.configurationDirectory, false);
        for (const auto* target : {&units, &daemons, &configuration}) {
            if (target->problem == DirectoryProblem::untrusted) {
                log_.error("uninstall: a system directory is a link or can be changed by others");
                return AdminStatus::untrustedTarget;
            }
        }
        AdminStatus status = AdminStatus::succeeded;
        // Keeps the first failure and goes on. If stopping a unit gives serviceFailed and deleting
        // a file later gives storageFailed, the result is serviceFailed, while both messages are
        // in the log.
        const auto keep = [&status](AdminStatus step) {
            if (status == AdminStatus::succeeded) status = step;
        };
        bool removedUnit = false;
        for (const Daemon daemon : {Daemon::filter, Daemon::proxy, Daemon::namer}) {
            const std::string unit(unitName(daemon));
            if (units.directory && units.directory->exists(unit)) {
                // Stopped first: the filter takes its rules away as it stops.
                keep(systemctl({"disable", "--now", unit}));
                // Set even when the deletion below fails; it asks for a single daemon-reload after
                // the loop, so that systemd forgets the unit files that are gone.
                removedUnit = true;
                if (!units.directory->remove(unit)) keep(removalFailed(unit));
            }
            if (!daemons.directory) continue;
            // The program and version file are looked for whether or not the unit was there, so an
            // installation that stopped before its unit was written is cleared as well.
            for (const std::string& file : {std::string(programName(daemon)), versionFileName(daemon)}) {
                if (daemons.directory->exists(file) && !daemons.directory->remove(file)) keep(removalFailed(file));
            }
        }
        if (removedUnit) keep(systemctl({"daemon-reload"}));
        if (configuration.directory && configuration.directory->exists(configurationFileName) &&
            !configuration.directory->remove(configurationFileName)) {
            keep(removalFailed(std::string(configurationFileName)));
        }
        // Our own directories go when nothing else was put in them.
        removeIfEmpty(installation_.daemonsDirectory);
        removeIfEmpty(installation_.configurationDirectory);
        if (status == AdminStatus::succeeded) log_.info("uninstalled every service, unit and the configuration file");
        return status;
    }

    // Starts the unit without changing its boot setting or the stored file. The configuration is
    // checked before the installation: with neither a stored file nor a unit, the answer is
    // configurationDisabled, because readDocument gives an empty document for a missing file.
    AdminStatus startProxy() {
        auto configuration = openConfigurationDirectory();
        if (!configuration.directory) return AdminStatus::untrustedTarget;
        const auto document = readDocument(*configuration.directory);
        if (!document.transparentProxy || !document.transparentProxy->enabled) {
            log_.error("proxy-start: the proxy configuration is not saved as enabled");
            return AdminStatus::configurationDisabled;
        }
        if (!unitInstalled(Daemon::proxy)) return notInstalled(Daemon::proxy);
        return systemctl({"start", std::string(unitName(Daemon::proxy))});
    }

    // "stop" ends the running service but does not disable the unit, and the stored settings stay
    // as they are. An enabled proxy therefore comes back at the next boot.
    AdminStatus stopProxy() {
        if (!unitInstalled(Daemon::proxy)) return AdminStatus::succeeded;
        return systemctl({"stop", std::string(unitName(Daemon::proxy))});
    }

private:
    // Reads and checks the three bundled files in full before it opens a target directory, so that
    // an incomplete source leaves an earlier installation untouched. The bytes held in memory are
    // the ones written, so the sources are not opened a second time.
    AdminStatus installCopy(Daemon daemon) {
        const std::string program(programName(daemon));
        const std::string unit(unitName(daemon));
        const std::string versionFile = versionFileName(daemon);

        auto programs = openTrustedDirectory(installation_.bundledProgramsDirectory, false);
        auto units = openTrustedDirectory(installation_.bundledUnitsDirectory, false);
        for (const auto* source : {&programs, &units}) {
            // The reads after this loop use both directory handles without another check, so a
            // source directory that could not be opened has to return from here.
            if (source->problem == DirectoryProblem::missing) return missingSource("a source directory");
            if (source->problem == DirectoryProblem::untrusted) {
                log_.error("the app's copies are in a directory that others can change or that is a link");
                return AdminStatus::untrustedSource;
            }
        }
        const auto programBytes = programs.directory->readRegular(program, programLimit);
        if (!programBytes) return missingSource(program);
        const auto versionBytes = programs.directory->readRegular(versionFile, versionLimit);
        // Parsing serves purely as a check; the original bytes are what gets installed. A version
        // file that does not parse is reported in the same way as an absent one.
        if (!versionBytes || !parseDaemonVersion(*versionBytes)) return missingSource(versionFile);
        const auto unitBytes = units.directory->readRegular(unit, unitLimit);
        if (!unitBytes) return missingSource(unit);

        auto daemons = openTrustedDirectory(installation_.daemonsDirectory, true);
        auto unitsTarget = openTrustedDirectory(installation_.unitsDirectory, true);
        // Both targets must be open before the first replacement, otherwise a program could be
        // written whose unit has nowhere to go.
        if (!daemons.directory || !unitsTarget.directory) {
            log_.error("a target directory is a link or can be changed by others");
            return AdminStatus::untrustedTarget;
        }
        constexpr auto durable = paths::Durability::flushedBeforeRename;
        // The version file follows the program it describes, and the unit
        // comes last: until it is there, nothing counts as installed.
        if (!daemons.directory->replace(program, *programBytes, 0755, durable) ||
            !daemons.directory->replace(versionFile, *versionBytes, 0644, durable) ||
            !unitsTarget.directory->replace(unit, *unitBytes, 0644, durable)) {
            log_.error("could not install the copy of " + program);
            return AdminStatus::storageFailed;
        }
        log_.info("installed " + program + " and " + unit);
        return AdminStatus::succeeded;
    }

    AdminStatus removalFailed(const std::string& what) {
        log_.error("uninstall: could not remove " + what);
        return AdminStatus::storageFailed;
    }

    // Removes the last component of the path relative to the opened parent, so the directory that
    // was checked is the one the removal acts in. The result is dropped because a directory that
    // is absent or still holds files is an expected outcome. The path must not end in a slash,
    // since filename() would then be empty.
    void removeIfEmpty(const std::filesystem::path& path) const {
        const auto parent = openTrustedDirectory(path.parent_path(), false);
        if (!parent.directory) return;
        // Refused unless empty; a link there is not a directory and stays.
        (void)::unlinkat(parent.directory->fd(), path.filename().c_str(), AT_REMOVEDIR);
    }

    AdminStatus missingSource(const std::string& what) {
        log_.error("the app's copy is missing or invalid: " + what);
        return AdminStatus::sourceMissing;
    }

    AdminStatus notInstalled(Daemon daemon) {
        log_.error(std::string(unitName(daemon)) + " is not installed; activate it first");
        return AdminStatus::notInstalled;
    }

    // The unit file stands for the whole installation, because installCopy writes it last. The
    // answer is also false when the units directory cannot be opened.
    bool unitInstalled(Daemon daemon) const {
        const auto units = openTrustedDirectory(installation_.unitsDirectory, false);
        return units.directory && units.directory->exists(unitName(daemon));
    }

    TrustedDirectory openConfigurationDirectory() const {
        return openTrustedDirectory(installation_.configurationDirectory, true);
    }

    // Returns an empty document both for a missing file and for a malformed one, and logs just the
    // second case. It does not touch the file itself; a malformed one stays on disk until a save
    // replaces it.
    ConfigurationDocument readDocument(const paths::Directory& directory) const {
        const auto text = directory.readRegular(configurationFileName, documentLimit);
        if (!text) return {};
        auto document = parseConfigurationDocument(*text);
        if (!document) {
            // Unreadable as it is, it helps nobody; the save starts afresh
            // rather than leaving the machine stuck.
            log_.error("the stored configuration file is malformed; starting a new one");
            return {};
        }
        return std::move(*document);
    }

    // With `install`, activates the daemon first. Then stores the changed
    // document and enables and starts, or disables and stops, the daemon's
    // unit; when that fails, the previous file comes back, so that file and
    // services agree.
    template <class Change, class EnabledIn>
    AdminStatus updateDocument(Daemon daemon, bool enabling, bool install, Change change, EnabledIn enabledIn) {
        if (install) {
            // Activation is not undone when a later step fails: the new copy stays installed even
            // if the settings cannot be saved.
            if (const auto status = activate(daemon); status != AdminStatus::succeeded) return status;
        }
        auto configuration = openConfigurationDirectory();
        if (!configuration.directory) return AdminStatus::untrustedTarget;
        const auto& directory = *configuration.directory;
        const std::string unit(unitName(daemon));
        const bool installed = unitInstalled(daemon);
        // Checked before the file is written, so a refused request to enable leaves the stored
        // settings as they were.
        if (enabling && !installed) return notInstalled(daemon);
        // Stays empty when a daemon without a unit is being disabled. The settings are still
        // stored then, and the function returns before it reaches systemctl.
        std::vector<std::string> apply;
        if (enabling) {
            apply = {"enable", "--now", unit};
        } else if (installed) {
            apply = {"disable", "--now", unit};
        }

        // The raw bytes are kept beside the parsed document so that a rollback restores the file
        // exactly, even one too malformed to parse. No value means there was no file to read, and
        // the rollback then deletes the new one.
        const auto previous = directory.readRegular(configurationFileName, documentLimit);
        auto document = readDocument(directory);
        // Must be read before change() overwrites the section. With the filter stored as disabled
        // and now saved as enabled, this is false, and a failed start is followed by "disable
        // --now"; had it been stored as enabled, the unit would be left enabled.
        const bool wasEnabled = enabledIn(document);
        change(document);
        constexpr auto durable = paths::Durability::flushedBeforeRename;
        // The file has to be in place before systemctl runs, because "enable --now" starts the
        // service at once.
        if (!directory.replace(configurationFileName, serializeConfigurationDocument(document), 0644, durable)) {
            log_.error("could not write the configuration file");
            return AdminStatus::storageFailed;
        }
        if (apply.empty()) return AdminStatus::succeeded;
        const auto status = systemctl(apply);
        if (status != AdminStatus::succeeded) {
            const bool restored = previous ? directory.replace(configurationFileName, *previous, 0644, durable)
                                           : directory.remove(configurationFileName);
            if (!restored) log_.error("could not restore the previous configuration file");
            // A start that failed leaves the unit enabled (systemd enables
            // before it starts); it must not come up at the next boot
            // against the restored file.
            if (enabling && !wasEnabled) (void)systemctl({"disable", "--now", unit});
        }
        // The caller gets the result of the original systemctl call. Trouble while restoring the
        // file is logged and does not change it.
        return status;
    }

    // Puts the configured program path in front of the words and hands them over as separate
    // arguments, so no shell splits or expands them. An exit status of 0 is the one outcome that
    // counts as success; the others become serviceFailed.
    AdminStatus systemctl(const std::vector<std::string>& words) {
        std::vector<std::string> arguments{installation_.systemctlProgram.string()};
        arguments.insert(arguments.end(), words.begin(), words.end());
        const auto result = runProcess(
            arguments, ProcessOptions{
                           .searchPath = false,
                           .environment = std::vector<std::string>{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"},
                           .timeout = systemctlTimeout,
                       });
        // This joined text is for the log alone, for example "systemctl enable --now
        // brackenfold-proxy.service".
        std::string line = "systemctl";
        for (const auto& word : words) line += " " + word;
        if (!result.exitedWith(0)) {
            log_.error(line + " failed");
            return AdminStatus::serviceFailed;
        }
        log_.info(line);
        return AdminStatus::succeeded;
    }

    // Both members refer to the caller's objects, so an Executor must not outlive the call that
    // made it.
    const Installation& installation_;
    const log::Logger& log_;
};

}  // namespace

// The visitor has no catch-all handler, so a new command type added to AdminCommand does not
// compile until it gets a line here.
AdminStatus executeAdminCommand(const AdminCommand& command, const Installation& installation, const log::Logger& log) {
    Executor executor(installation, log);
    return std::visit(nerit::Overloaded{
                          [&](const ActivateExtension& activate) { return executor.activate(activate.extension); },
                          [&](const SaveFilter& save) { return executor.saveFilter(save.settings, save.install); },
                          [&](const SaveProxy& save) { return executor.saveProxy(save.settings, save.install); },
                          [&](const StartProxy&) { return executor.startProxy(); },
                          [&](const StopProxy&) { return executor.stopProxy(); },
                          [&](const RegisterNamer&) { return executor.registerNamer(); },
                          [&](const UnregisterNamer&) { return executor.unregisterNamer(); },
                          [&](const Uninstall&) { return executor.uninstall(); },
                      },
                      command);
}

}  // namespace brackenfold::platform::privileged
