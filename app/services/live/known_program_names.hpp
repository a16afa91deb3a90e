#pragma once

// What the system knows of programs' names beyond their identities: the
// Name of the desktop entry an identity's application ships, and the file
// name a Debian package installed a program under, which its identifier
// keeps only with some characters replaced. Both are read from files, so
// they are looked up on a queue of their own, once per identity, when a
// screen first asks for a name it does not know; until the answer is in,
// the screen names the program from its identity alone. Any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::app {

class KnownProgramNames {
public:
    // A name for `identity`; absent when the system has none. Slow.
    using Lookup = std::function<std::optional<std::string>(const std::string& identity)>;
    struct Lookups {
        // Under an identity's family root.
        Lookup desktopName;
        // Under a Debian package identifier with its program.
        Lookup fileName;
    };

    // The app's names. Without lookups, only names remembered are known.
    static KnownProgramNames& shared();

    // From now on a name asked for and never looked up is looked up on
    // `queue`. The names must outlive the lookups they start.
    void lookUpWith(std::shared_ptr<platform::dispatch::Queue> queue, Lookups lookups);

    void rememberDesktopName(const std::string& identity, std::string name);
    void rememberFileName(const std::string& identifier, std::string name);

    // The name when it is known; otherwise asks for it and answers absent.
    std::optional<std::string> desktopName(const std::string& identity) const;
    std::optional<std::string> fileName(const std::string& identifier) const;

    // Grows whenever a name becomes known, so a screen that named programs
    // before knows to name them again.
    std::uint64_t learnedCount() const { return learned_.load(std::memory_order_relaxed); }

private:
    // An entry without a value was looked up, or is being, and has none (yet).
    using Answers = std::map<std::string, std::optional<std::string>, std::less<>>;

    std::optional<std::string> answer(Answers& known, Lookup Lookups::*lookup, const std::string& identity) const;

    mutable std::mutex mutex_;
    mutable Answers desktopNames_;
    mutable Answers fileNames_;
    mutable std::atomic<std::uint64_t> learned_{0};
    std::shared_ptr<platform::dispatch::Queue> queue_;
    std::shared_ptr<const Lookups> lookups_;
};

}  // namespace brackenfold::app
