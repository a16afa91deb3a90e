#pragma once

// The icon of an application, found from its identity through the desktop's
// workspace: the icon of the desktop entry the identity's application
// ships, unless that is only the theme's generic icon for executables, so
// daemons and command-line tools get their monogram tile instead of a
// bland placeholder. Lookups read files and decode images, so they run on
// one serial queue, never on the GUI thread; every answer, the answer that
// there is no icon included, is remembered for the life of the process.

#include <QByteArray>
#include <QImage>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/dispatcher.hpp"
#include "platform/workspace/workspace.hpp"

namespace brackenfold::app {

// An icon, or none.
using AppIconAnswer = std::optional<QImage>;

class AppIconResolver {
public:
    AppIconResolver(std::shared_ptr<const platform::workspace::Workspace> workspace,
                    std::shared_ptr<platform::dispatch::Queue> queue);

    // The app's one resolver, on the desktop's workspace. First called on
    // the GUI thread, which knows the desktop's icon theme.
    static AppIconResolver& shared();
    // The label of the resolver's queue: the app's identifier without its
    // last component, then ".appicon".
    static std::string queueLabel(std::string_view appIdentifier);

    // The remembered answer for `identity`; absent when it was never
    // resolved. Any thread; never waits for a lookup.
    std::optional<AppIconAnswer> cached(const std::string& identity) const;

    // Calls `done` exactly once with the answer for `identity`: at once, on
    // the calling thread, for a remembered one; otherwise on the resolver's
    // queue after every request made before. Two requests for one identity
    // cause one lookup. Any thread.
    void icon(std::string identity, std::function<void(const AppIconAnswer&)> done);

    // The PNG of `image` drawn into a side × side RGBA bitmap; absent when
    // none can be made. Equal bytes mean the same icon to the eye, whatever
    // each one's own resolution.
    static std::optional<QByteArray> iconFingerprint(const QImage& image, int side);
    // The image of an icon file, no larger than the largest size a mark is
    // shown at (a vector image drawn at that size); null when it cannot be
    // read.
    static QImage loadIconFile(const std::filesystem::path& file);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace brackenfold::app
