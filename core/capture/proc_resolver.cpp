/*
 * Turns a process id into a name and path fit to report, keeping each answer in a map by id for as
 * long as the hint stays the same.
 */
#include "core/capture/proc_resolver.hpp"

#include "core/flow/text.hpp"

namespace nerit::capture {
namespace {

constexpr std::size_t max_path = 4096;

std::optional<std::string> usable_path(std::optional<std::string> path) {
    if (!path || path->empty() || path->size() > max_path || !flow::is_valid_utf8(*path)) return std::nullopt;
    return path;
}

}  // namespace

const CachedProc& ProcResolver::resolve(std::int32_t pid, const std::string& hint) {
    const auto cached = cache_.find(pid);
    if (cached != cache_.end() && cached->second.comm == hint) return cached->second;

    CachedProc resolved{.comm = hint, .path = usable_path(paths_->executable_path(pid))};
    if (resolved.path) {
        // Without a slash, rfind gives npos and adding 1 wraps to 0, so "relative" is kept whole;
        // "/usr/bin/" leaves nothing and falls back to the hint.
        const std::string_view last = std::string_view(*resolved.path).substr(resolved.path->rfind('/') + 1);
        resolved.name = last.empty() ? hint : std::string(last);
    } else {
        resolved.name = hint.empty() ? "pid " + std::to_string(pid) : hint;
    }

    // Clearing invalidates references returned earlier, so callers must not hold them across
    // calls.
    if (cache_.size() >= capacity && cached == cache_.end()) cache_.clear();
    return cache_.insert_or_assign(pid, std::move(resolved)).first->second;
}

}  // namespace nerit::capture
