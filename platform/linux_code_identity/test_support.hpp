#pragma once

// A package database of the test's own making, in a fresh temporary
// directory that goes away with it.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace brackenfold::platform::linux_code_identity::testing {

class FakePackageDatabase {
public:
    FakePackageDatabase() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bf-dpkg.XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(root_ / "info");
    }
    ~FakePackageDatabase() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    FakePackageDatabase(const FakePackageDatabase&) = delete;
    FakePackageDatabase& operator=(const FakePackageDatabase&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // As dpkg does it: a new file renamed over the old one, and a new status
    // file after every change.
    void write(const std::string& name, const std::string& text) const {
        replace(root_ / "info" / name, text);
        replace(root_ / "status", name);
    }

private:
    void replace(const std::filesystem::path& path, const std::string& text) const {
        const auto staged = root_ / (path.filename().string() + ".new");
        std::ofstream(staged, std::ios::binary) << text;
        std::filesystem::rename(staged, path);
    }

    std::filesystem::path root_;
};

}  // namespace brackenfold::platform::linux_code_identity::testing
