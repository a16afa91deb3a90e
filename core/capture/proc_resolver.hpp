#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace nerit::capture {

// Where a process's executable lives: the platform's answer, unchecked.
class ProcessPaths {
public:
    virtual ~ProcessPaths() = default;
    virtual std::optional<std::string> executable_path(std::int32_t pid) = 0;
};

struct CachedProc {
    // The process name the entry was resolved for.
    std::string comm;
    // The name reported for the process.
    std::string name;
    std::optional<std::string> path;
};

// Names processes by their executable, asking the platform only for a
// process id that is not cached or whose name changed (a reused id, or a
// process that exec'd another program).
class ProcResolver {
public:
    static constexpr std::size_t capacity = 8192;

    explicit ProcResolver(std::shared_ptr<ProcessPaths> paths) : paths_(std::move(paths)) {}

    // `pid` is 1 or more; `hint` is the name the packet came with.
    const CachedProc& resolve(std::int32_t pid, const std::string& hint);

private:
    std::shared_ptr<ProcessPaths> paths_;
    std::unordered_map<std::int32_t, CachedProc> cache_;
};

}  // namespace nerit::capture
