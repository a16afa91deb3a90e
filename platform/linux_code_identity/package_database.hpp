#pragma once

// The Debian package database as far as identities need it: which package
// installed a file, and the checksum the package recorded for it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackenfold::platform::linux_code_identity {

// A directory link at the top of the file system, such as /bin naming
// /usr/bin on a system with the merged /usr. Packages record paths in either
// spelling, the kernel gives processes' executables in the resolved one.
struct PathAlias {
    std::string alias;
    std::string target;
    friend bool operator==(const PathAlias&, const PathAlias&) = default;
};

// The links of this system's root directory that name directories.
std::vector<PathAlias> rootDirectoryAliases();

// `path` itself, then its spelling through each alias whose target holds it.
std::vector<std::string> spellingsOf(std::string_view path, const std::vector<PathAlias>& aliases);

class PackageDatabase {
public:
    // A state of the database. File times advance only once per clock tick
    // of the kernel, so the inode of the status file, which dpkg replaces
    // at every run, tells two states of one tick apart.
    struct Generation {
        std::int64_t infoModified = 0;
        std::uint64_t statusInode = 0;
        std::int64_t statusModified = 0;
        friend bool operator==(const Generation&, const Generation&) = default;
    };

    struct Ownership {
        // As dpkg names the package's files: with ":<architecture>" for
        // packages installed for several architectures.
        std::string package;
        // The path as the package recorded it.
        std::string recordedPath;
        friend bool operator==(const Ownership&, const Ownership&) = default;
    };

    explicit PackageDatabase(std::filesystem::path adminDirectory = "/var/lib/dpkg",
                             std::vector<PathAlias> aliases = rootDirectoryAliases());

    // False on a system without dpkg: then no question can be answered.
    bool present() const;
    // Changes whenever a package is installed, upgraded or removed; absent
    // when the database is not there.
    std::optional<Generation> generation() const;

    // One package's file list as it is on disk: when none of these has
    // changed, neither has the list (dpkg writes a list anew and renames it
    // into place).
    struct ListFile {
        std::string package;
        std::uint64_t inode = 0;
        std::int64_t modified = 0;
        std::int64_t size = 0;
        friend bool operator==(const ListFile&, const ListFile&) = default;
    };

    const std::vector<PathAlias>& aliases() const { return aliases_; }
    // The directory of the file lists, to watch for changes.
    std::filesystem::path infoDirectory() const { return adminDirectory_ / "info"; }
    // Every package's file list, in no particular order.
    std::vector<ListFile> listFiles() const;
    // The package a file of the list directory is the list of, if it is one.
    static std::optional<std::string> packageOfListName(std::string_view name);
    // `package`'s file list; absent when it has none.
    std::optional<ListFile> listFile(const std::string& package) const;
    // The paths `package` recorded, one a line; absent when its list cannot
    // be read.
    std::optional<std::string> listText(const std::string& package) const;
    // Whether `package`'s list, as it is now, records exactly `path`.
    bool listRecords(const std::string& package, std::string_view path) const;
    // The lower-case hexadecimal MD5 the package recorded for the file.
    std::optional<std::string> recordedMd5(const Ownership& ownership) const;

private:
    std::filesystem::path adminDirectory_;
    std::vector<PathAlias> aliases_;
};

// The identifier of a program that a Debian package installed:
// "org.debian.<package>.<program>", the package's name without its
// architecture qualifier and the file name of the executable, each with every
// character other than an ASCII letter, a digit, "+" or "-" (dots included)
// written as "_". Always four components, so the program's name comes last.
std::string packageIdentifier(std::string_view package, std::string_view executablePath);

}  // namespace brackenfold::platform::linux_code_identity
