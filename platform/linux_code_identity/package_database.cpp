/*
 * Answers questions about the dpkg database straight from its files, keeping no contents between
 * calls, so each answer reflects the disk at the moment of asking. Listing walks the info
 * directory, keeps the names that end in the list suffix and takes inode, time and size of each;
 * texts and checksums are read whole and then searched line by line. Missing or unreadable files
 * come back as an empty optional, false or an empty vector. The aliases are only held here: no
 * method of the class applies them, so a caller tries the spellings of a path itself.
 */
#include "platform/linux_code_identity/package_database.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <system_error>

#include "platform/paths/unique_fd.hpp"

namespace brackenfold::platform::linux_code_identity {
namespace {

constexpr std::string_view listSuffix = ".list";
constexpr std::string_view md5sumsSuffix = ".md5sums";

// The whole file into `text`; false when it cannot be read. The database is
// root's own, but a link is still never followed.
bool readWhole(const std::filesystem::path& path, std::string& text) {
    // After a failed read `text` may hold the part read so far, so callers drop it when the result
    // is false.
    text.clear();
    // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO; the check below
    // then refuses whatever is not a regular file. O_NOFOLLOW covers only the last component of
    // the path.
    const paths::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file) return false;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    std::array<char, 65536> buffer{};
    while (true) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0) return false;
        if (got == 0) return true;
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

// The seconds are widened before the multiplication, so the product is computed in 64 bits
// whatever the width of time_t.
std::int64_t nanoseconds(const timespec& time) { return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

// Each occurrence counts only if a line end or an end of the text bounds it on both sides. Looking
// for "/usr/bin/curl" in "/usr/bin/curl2\n/usr/bin/curl", the hit at 0 is refused because "2"
// follows, and the one at 15 is accepted at the end of the text.
bool holdsLine(std::string_view text, std::string_view line) {
    for (std::size_t at = text.find(line); at != std::string_view::npos; at = text.find(line, at + 1)) {
        const bool startsLine = at == 0 || text[at - 1] == '\n';
        const std::size_t end = at + line.size();
        const bool endsLine = end == text.size() || text[end] == '\n';
        if (startsLine && endsLine) return true;
    }
    return false;
}

// Works byte by byte, so a two-byte UTF-8 letter becomes two underscores. The cast is needed
// because isalnum is undefined for negative values.
std::string identifierComponent(std::string_view text) {
    std::string component(text);
    for (char& c : component) {
        const bool kept = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-';
        if (!kept) c = '_';
    }
    // An empty part would leave two dots side by side and lose a component, so it is written as
    // "_".
    return component.empty() ? "_" : component;
}

}  // namespace

std::vector<PathAlias> rootDirectoryAliases() {
    std::vector<PathAlias> aliases;
    DIR* root = ::opendir("/");
    if (root == nullptr) return aliases;
    while (const dirent* entry = ::readdir(root)) {
        const std::filesystem::path alias = std::filesystem::path("/") / entry->d_name;
        std::error_code error;
        // Some file systems do not report an entry's type; only then is the extra look at the
        // entry itself needed.
        const bool link = entry->d_type == DT_LNK ||
                          (entry->d_type == DT_UNKNOWN && std::filesystem::is_symlink(alias, error));
        if (!link) continue;
        const auto target = std::filesystem::canonical(alias, error);
        // A dangling or looping link makes canonical fail and is skipped, as is a link to
        // something other than a directory.
        if (error || !std::filesystem::is_directory(target, error) || target == alias) continue;
        aliases.push_back({alias.string(), target.string()});
    }
    ::closedir(root);
    return aliases;
}

std::vector<std::string> spellingsOf(std::string_view path, const std::vector<PathAlias>& aliases) {
    std::vector<std::string> spellings{std::string(path)};
    for (const auto& [alias, target] : aliases) {
        // The length is compared first so that the index after the target is in range. With /bin
        // for /usr/bin, "/usr/bin/bash" has "/" at index 8 and yields "/bin" plus "/bash".
        if (path.size() > target.size() && path.starts_with(target) && path[target.size()] == '/') {
            spellings.push_back(alias + std::string(path.substr(target.size())));
        }
    }
    return spellings;
}

PackageDatabase::PackageDatabase(std::filesystem::path adminDirectory, std::vector<PathAlias> aliases)
    : adminDirectory_(std::move(adminDirectory)), aliases_(std::move(aliases)) {}

// The info directory alone decides; a missing status file does not make the database absent.
bool PackageDatabase::present() const { return generation().has_value(); }

std::optional<PackageDatabase::Generation> PackageDatabase::generation() const {
    struct stat info {};
    if (::stat(infoDirectory().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    Generation generation{.infoModified = nanoseconds(info.st_mtim)};
    struct stat status {};
    // Without a status file both its fields stay 0, and the generation then rests on the info
    // directory's time alone.
    if (::stat((adminDirectory_ / "status").c_str(), &status) == 0) {
        generation.statusInode = status.st_ino;
        generation.statusModified = nanoseconds(status.st_mtim);
    }
    return generation;
}

std::optional<std::string> PackageDatabase::packageOfListName(std::string_view name) {
    // A bare ".list" names no package, hence "<=" and not "<".
    if (name.size() <= listSuffix.size() || !name.ends_with(listSuffix)) return std::nullopt;
    return std::string(name.substr(0, name.size() - listSuffix.size()));
}

namespace {

// Links are refused here just as in readWhole, so a list that could not be read for being a link
// is not reported either.
std::optional<PackageDatabase::ListFile> listFileAt(int directory, const char* name, std::string package) {
    struct stat status {};
    if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return PackageDatabase::ListFile{.package = std::move(package),
                                     .inode = status.st_ino,
                                     .modified = nanoseconds(status.st_mtim),
                                     .size = status.st_size};
}

}  // namespace

std::vector<PackageDatabase::ListFile> PackageDatabase::listFiles() const {
    std::vector<ListFile> lists;
    DIR* info = ::opendir(infoDirectory().c_str());
    if (info == nullptr) return lists;
    while (const dirent* entry = ::readdir(info)) {
        auto package = packageOfListName(entry->d_name);
        if (!package) continue;
        // Looking the name up through the open directory keeps both steps on the same directory.
        // An entry removed since readdir returned it is left out.
        if (auto list = listFileAt(::dirfd(info), entry->d_name, std::move(*package))) lists.push_back(std::move(*list));
    }
    ::closedir(info);
    return lists;
}

std::optional<PackageDatabase::ListFile> PackageDatabase::listFile(const std::string& package) const {
    return listFileAt(AT_FDCWD, (infoDirectory() / (package + std::string(listSuffix))).c_str(), package);
}

std::optional<std::string> PackageDatabase::listText(const std::string& package) const {
    std::string text;
    // A list that exists but is empty gives an empty string, not an absent value.
    if (!readWhole(infoDirectory() / (package + std::string(listSuffix)), text)) return std::nullopt;
    return text;
}

bool PackageDatabase::listRecords(const std::string& package, std::string_view path) const {
    const auto text = listText(package);
    return text && holdsLine(*text, path);
}

std::optional<std::string> PackageDatabase::recordedMd5(const Ownership& ownership) const {
    std::string text;
    if (!readWhole(infoDirectory() / (ownership.package + std::string(md5sumsSuffix)), text)) return std::nullopt;
    // Lines are "<32 hex digits>  <path without its leading slash>".
    std::string_view relative = ownership.recordedPath;
    // "/bin/bash" is looked up as "bin/bash". No alias is tried, so the path must be in the
    // spelling the package recorded.
    if (relative.starts_with('/')) relative.remove_prefix(1);
    std::string_view rest = text;
    while (!rest.empty()) {
        // A last line without a line end makes find return npos; this minimum ends the line at the
        // text's end, and the one below keeps the removal from going past it.
        const auto end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        constexpr std::size_t digits = 32;
        // The length test must come first: substr throws when its start lies beyond the end. The
        // path is compared whole, and the first matching line wins.
        if (line.size() < digits + 2 || line.substr(digits, 2) != "  " || line.substr(digits + 2) != relative) continue;
        std::string md5(line.substr(0, digits));
        for (char& c : md5) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return md5;
    }
    return std::nullopt;
}

std::string packageIdentifier(std::string_view package, std::string_view executablePath) {
    // Without a ":" find gives npos and substr keeps the whole name; "libc-bin:amd64" becomes
    // "libc-bin".
    const std::string_view name = package.substr(0, package.find(':'));
    const auto slash = executablePath.rfind('/');
    const std::string_view program = slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
    return "org.debian." + identifierComponent(name) + "." + identifierComponent(program);
}

}  // namespace brackenfold::platform::linux_code_identity
