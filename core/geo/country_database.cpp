#include "core/geo/country_database.hpp"

#include <fcntl.h>
#include <maxminddb.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace nerit::geo {
namespace {

// Closes a file descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Copies the regular file at `path` into an anonymous, sealed in-memory file.
// The reader library maps whatever file it is given; mapping the private copy
// keeps it from faulting when the original is truncated while in use.
Descriptor copy_into_memory(const std::string& path) {
    // A path with an embedded NUL would name a different file to open().
    if (path.empty() || path.find('\0') != std::string::npos) return Descriptor(-1);
    // O_NONBLOCK keeps a FIFO from blocking the open; only regular files pass.
    const Descriptor source(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    if (!source.valid() || ::fstat(source.get(), &status) != 0 || !S_ISREG(status.st_mode)) return Descriptor(-1);

    Descriptor copy(::memfd_create("country-database", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!copy.valid()) return Descriptor(-1);
    std::vector<char> buffer(1 << 16);
    while (true) {
        const ssize_t count = ::read(source.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return Descriptor(-1);
        if (count == 0) break;
        if (!write_all(copy.get(), buffer.data(), static_cast<std::size_t>(count))) return Descriptor(-1);
    }
    if (::fcntl(copy.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        return Descriptor(-1);
    }
    return copy;
}

}  // namespace

std::unique_ptr<CountryDatabase> CountryDatabase::open(const std::string& path) {
    const Descriptor copy = copy_into_memory(path);
    if (!copy.valid()) return nullptr;
    // The library opens by name; the descriptor's own entry names the copy.
    // Its mapping outlives the descriptor, which closes on return.
    const std::string copy_path = "/proc/self/fd/" + std::to_string(copy.get());
    auto database = std::make_unique<MMDB_s>();
    if (MMDB_open(copy_path.c_str(), MMDB_MODE_MMAP, database.get()) != MMDB_SUCCESS) return nullptr;
    return std::unique_ptr<CountryDatabase>(new CountryDatabase(std::move(database)));
}

CountryDatabase::CountryDatabase(std::unique_ptr<MMDB_s> database) : database_(std::move(database)) {}

CountryDatabase::~CountryDatabase() { MMDB_close(database_.get()); }

std::optional<std::string> CountryDatabase::country_code(const flow::IpAddress& address) const {
    sockaddr_storage storage{};
    const auto& bytes = address.bytes();
    if (address.is_v4()) {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        std::memcpy(&v4.sin_addr, bytes.data(), 4);
        std::memcpy(&storage, &v4, sizeof v4);
    } else {
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        std::memcpy(&v6.sin6_addr, bytes.data(), 16);
        std::memcpy(&storage, &v6, sizeof v6);
    }

    int lookup_error = MMDB_SUCCESS;
    MMDB_lookup_result_s result =
        MMDB_lookup_sockaddr(database_.get(), reinterpret_cast<const sockaddr*>(&storage), &lookup_error);
    if (lookup_error != MMDB_SUCCESS || !result.found_entry) return std::nullopt;

    static constexpr std::array<const char*, 3> path{"country", "iso_code", nullptr};
    MMDB_entry_data_s data{};
    if (MMDB_aget_value(&result.entry, &data, path.data()) != MMDB_SUCCESS) return std::nullopt;
    if (!data.has_data || data.type != MMDB_DATA_TYPE_UTF8_STRING) return std::nullopt;
    return std::string(data.utf8_string, data.data_size);
}

}  // namespace nerit::geo
