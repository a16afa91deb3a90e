/*
 * Fills in program names by way of a workspace, with one callback for a desktop entry's name and
 * one for a program's file name, both handed over with the queue they belong to. The setup for
 * this system goes through the same function, giving it the shared name table, the user's
 * workspace and a serial queue.
 */
#include "app/monitor/icons/program_name_lookups.hpp"

#include <mutex>

#include "platform/bundle/bundle_info.hpp"
#include "platform/workspace/linux_workspace.hpp"

namespace brackenfold::app {

void lookUpProgramNames(KnownProgramNames& names, std::shared_ptr<const platform::workspace::Workspace> workspace,
                        std::shared_ptr<platform::dispatch::Queue> queue) {
    // Each callback holds its own reference to the workspace, which therefore lives as long as the
    // lookups do.
    names.lookUpWith(std::move(queue),
                     {.desktopName = [workspace](const std::string& identity) -> std::optional<std::string> {
                          auto application = workspace->applicationFor(identity);
                          // An entry without a name counts as no answer, so an empty string is
                          // never reported as a desktop name.
                          if (!application || application->name.empty()) return std::nullopt;
                          return std::move(application->name);
                      },
                      .fileName = [workspace](const std::string& identifier) {
                          return workspace->programFileName(identifier);
                      }});
}

void lookUpProgramNamesOnThisSystem() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The queue's label swaps the last component of the app's identifier: org.example.monitor
        // would give org.example.programnames.
        const std::string app = platform::bundle::mainBundle().bundleIdentifier();
        // Names need no icon theme.
        lookUpProgramNames(KnownProgramNames::shared(),
                           std::make_shared<platform::workspace::LinuxWorkspace>(platform::workspace::systemWorkspace({})),
                           platform::dispatch::systemDispatcher()->makeSerialQueue(
                               app.substr(0, app.rfind('.')) + ".programnames"));
    });
}

}  // namespace brackenfold::app
