// For the root-only test: runs a program, as a user, from an overlay over a
// FUSE file system of that user's own, made in a user and mount namespace of
// its own as any user can. The file system serves one file, a copy of the
// given program, and answers until the program has been started from it;
// from then on it holds every further open, and with "everything" every
// question about the file's attributes too, for as long as it runs, and says
// "held" on its standard output the first time. Run as root; exits with 77 when this system cannot make such a
// file system, saying why.
//
//   overlay_fuse_program <uid> opens|everything <program> [<argument>...]

#include <fcntl.h>
#include <linux/fuse.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <grp.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int unavailable = 77;
constexpr std::uint64_t rootNode = FUSE_ROOT_ID;
constexpr std::uint64_t fileNode = 2;
constexpr const char* fileName = "program";

int missing(const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
    return unavailable;
}

bool writeFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

fuse_attr attributes(std::uint64_t node, const struct stat& program) {
    fuse_attr attr{};
    attr.ino = node;
    attr.nlink = 1;
    if (node == rootNode) {
        attr.mode = S_IFDIR | 0755;
        attr.nlink = 2;
    } else {
        attr.mode = S_IFREG | 0755;
        attr.size = static_cast<std::uint64_t>(program.st_size);
        attr.blocks = (attr.size + 511) / 512;
    }
    attr.blksize = 4096;
    return attr;
}

class Server {
public:
    Server(int device, int program, bool holdsAttributes)
        : device_(device), program_(program), holdsAttributes_(holdsAttributes) {
        ::fstat(program, &status_);
    }

    // Serves until the connection ends.
    void run() {
        std::vector<char> buffer(FUSE_MIN_READ_BUFFER + (1 << 20));
        while (true) {
            const ssize_t got = ::read(device_, buffer.data(), buffer.size());
            if (got < 0 && (errno == EINTR || errno == ENOENT)) continue;
            if (got < static_cast<ssize_t>(sizeof(fuse_in_header))) return;
            const auto* in = reinterpret_cast<const fuse_in_header*>(buffer.data());
            serve(*in, buffer.data() + sizeof(fuse_in_header));
        }
    }

private:
    template <typename Body>
    void reply(const fuse_in_header& in, const Body& body, std::size_t size = sizeof(Body)) {
        fuse_out_header out{};
        out.len = static_cast<std::uint32_t>(sizeof out + size);
        out.unique = in.unique;
        std::array<iovec, 2> parts{iovec{&out, sizeof out}, iovec{const_cast<Body*>(&body), size}};
        (void)::writev(device_, parts.data(), size == 0 ? 1 : 2);
    }
    void fail(const fuse_in_header& in, int error) {
        fuse_out_header out{};
        out.len = sizeof out;
        out.error = -error;
        out.unique = in.unique;
        (void)::write(device_, &out, sizeof out);
    }
    void hold() {
        if (!saidHeld_) {
            saidHeld_ = true;
            (void)::write(STDOUT_FILENO, "held\n", 5);
        }
    }

    void serve(const fuse_in_header& in, const char* argument) {
        switch (in.opcode) {
            case FUSE_INIT: {
                fuse_init_out init{};
                init.major = FUSE_KERNEL_VERSION;
                init.minor = 31;
                init.max_readahead = 1 << 20;
                init.max_write = 1 << 20;
                return reply(in, init);
            }
            case FUSE_LOOKUP: {
                if (in.nodeid != rootNode || std::strcmp(argument, fileName) != 0) return fail(in, ENOENT);
                fuse_entry_out entry{};
                entry.nodeid = fileNode;
                entry.attr = attributes(fileNode, status_);
                return reply(in, entry);
            }
            case FUSE_GETATTR: {
                if (started_ && holdsAttributes_) return hold();
                fuse_attr_out attr{};
                attr.attr = attributes(in.nodeid, status_);
                return reply(in, attr);
            }
            case FUSE_OPEN: {
                if (started_) return hold();
                started_ = true;
                return reply(in, fuse_open_out{});
            }
            case FUSE_OPENDIR:
                return reply(in, fuse_open_out{});
            case FUSE_READ: {
                const auto* read = reinterpret_cast<const fuse_read_in*>(argument);
                std::vector<char> data(read->size);
                const ssize_t got = ::pread(program_, data.data(), data.size(), static_cast<off_t>(read->offset));
                if (got < 0) return fail(in, EIO);
                fuse_out_header out{};
                out.len = static_cast<std::uint32_t>(sizeof out + static_cast<std::size_t>(got));
                out.unique = in.unique;
                std::array<iovec, 2> parts{iovec{&out, sizeof out}, iovec{data.data(), static_cast<std::size_t>(got)}};
                (void)::writev(device_, parts.data(), 2);
                return;
            }
            case FUSE_READDIR:
                return reply(in, 0, 0);
            case FUSE_STATFS: {
                fuse_statfs_out statfs{};
                statfs.st.bsize = 4096;
                statfs.st.frsize = 4096;
                statfs.st.namelen = 255;
                return reply(in, statfs);
            }
            case FUSE_RELEASE:
            case FUSE_RELEASEDIR:
            case FUSE_FLUSH:
                return reply(in, 0, 0);
            case FUSE_FORGET:
            case FUSE_BATCH_FORGET:
            case FUSE_INTERRUPT:
                return;
            case FUSE_GETXATTR:
            case FUSE_LISTXATTR:
                return fail(in, ENODATA);
            default:
                return fail(in, ENOSYS);
        }
    }

    int device_;
    int program_;
    bool holdsAttributes_;
    struct stat status_ {};
    bool started_ = false;
    bool saidHeld_ = false;
};

// Run as root: becomes `uid` in a user namespace of its own, as a user's
// unshare would, except that /dev/fuse is opened on the way, for systems
// (containers) where only root may open it; Debian lets every user.
int enterUserNamespace(uid_t uid) {
    int ready[2];
    int mapped[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(mapped, O_CLOEXEC) != 0) return -1;
    const pid_t self = ::getpid();
    // Root outside the namespace writes its user map, as newuidmap would.
    const pid_t mapper = ::fork();
    if (mapper < 0) return -1;
    if (mapper == 0) {
        char byte = 0;
        if (::read(ready[0], &byte, 1) != 1) ::_exit(1);
        const std::string map = "0 " + std::to_string(uid) + " 1";
        const std::string proc = "/proc/" + std::to_string(self);
        const bool written = writeFile((proc + "/uid_map").c_str(), map) && writeFile((proc + "/gid_map").c_str(), map);
        ::_exit(written && ::write(mapped[1], "x", 1) == 1 ? 0 : 1);
    }
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return -1;
    const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    char byte = 0;
    if (::write(ready[1], "x", 1) != 1 || ::read(mapped[0], &byte, 1) != 1) return -1;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(0, 0, 0) != 0 || ::setresuid(0, 0, 0) != 0) return -1;
    return device;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 64;
    const auto uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
    const bool holdsAttributes = std::strcmp(argv[2], "everything") == 0;
    const int program = ::open(argv[3], O_RDONLY | O_CLOEXEC);
    if (program < 0) return missing("the program to serve");
    const int device = enterUserNamespace(uid);
    if (device < 0) return missing("a user and mount namespace with /dev/fuse");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return missing("a private mount tree");
    if (::mount("scratch", "/mnt", "tmpfs", 0, "mode=0755") != 0) return missing("a tmpfs in the namespace");
    for (const char* directory : {"/mnt/fuse", "/mnt/empty", "/mnt/merged"}) ::mkdir(directory, 0755);

    const std::string options = "fd=" + std::to_string(device) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("stall", "/mnt/fuse", "fuse.stall", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        return missing("a FUSE mount in a user namespace");
    }
    const pid_t server = ::fork();
    if (server < 0) return missing("the file system's server");
    if (server == 0) {
        // Goes with the program it serves.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        Server(device, program, holdsAttributes).run();
        ::_exit(0);
    }
    ::close(device);
    if (::mount("overlay", "/mnt/merged", "overlay", 0, "lowerdir=/mnt/fuse:/mnt/empty,userxattr") != 0) {
        return missing("an overlay over FUSE in a user namespace");
    }
    std::vector<char*> arguments{const_cast<char*>(fileName)};
    for (int i = 4; i < argc; ++i) arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    ::execv("/mnt/merged/program", arguments.data());
    return missing("the program on the overlay");
}
