#pragma once

// Where the app learns programs' names: through the desktop's workspace,
// each on first use and apart from any icon, so a program is called by its
// desktop entry's Name even on a screen that never drew its icon.

#include <memory>

#include "app/services/live/known_program_names.hpp"
#include "platform/dispatch/dispatcher.hpp"
#include "platform/workspace/workspace.hpp"

namespace brackenfold::app {

// `names` looks up what it does not know through `workspace`, on `queue`.
void lookUpProgramNames(KnownProgramNames& names, std::shared_ptr<const platform::workspace::Workspace> workspace,
                        std::shared_ptr<platform::dispatch::Queue> queue);

// The app's names, through the user's workspace; the first call sets them
// up, later ones do nothing. Any thread.
void lookUpProgramNamesOnThisSystem();

}  // namespace brackenfold::app
