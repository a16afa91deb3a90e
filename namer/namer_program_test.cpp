// The helper program itself: where capture cannot open, and, as root, the
// whole way from a TLS client in a network namespace made for the test to
// the names file, with the stop that systemd sends.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/capture/testing/processes.hpp"
#include "platform/paths/temporary_location.hpp"
#include "platform/testing/requirement.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nerit::capture::testing::Child;
using nerit::capture::testing::NetworkNamespace;
using nerit::capture::testing::run;

const std::string program = BRACKENFOLD_NAMER_PROGRAM;
const std::string banner = "brackenfold-namer · passive SNI naming daemon\n";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string readAll(int fd) {
    std::string text;
    char buffer[1024];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

struct Outcome {
    int status = -1;
    std::string standardError;
};

// Runs the program with `arguments` as a user without capture rights: as
// itself when not root, else as nobody.
Outcome runUnprivileged(const std::vector<std::string>& arguments, const fs::path& sharedDirectory) {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(ends[1], 2);
        ::close(ends[0]);
        ::close(ends[1]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(126);
        }
        ::setenv("BRACKENFOLD_SHARED_DIR", sharedDirectory.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    Outcome outcome{.standardError = readAll(ends[0])};
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(NamerProgram, WhereCaptureCannotOpenItSaysSoOnceAndLeavesTheFileAlone) {
    const brackenfold::platform::paths::TemporaryLocation temporary;
    const fs::path shared = temporary.location().directory;
    fs::create_directories(shared);
    const fs::path file = shared / "sni-names.json";
    std::ofstream(file) << R"({"192.0.2.1":"earlier.example"})";
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    const Outcome outcome = runUnprivileged({}, shared);
    if (outcome.status == 126 || outcome.status == 127) {
        BRACKENFOLD_REQUIREMENT_MISSING() << "could not run the program as nobody";
    }
    EXPECT_EQ(outcome.status, 1);
    const std::string& text = outcome.standardError;
    ASSERT_TRUE(text.starts_with(banner + "capture ended: could not open the any device: libpcap error: ")) << text;
    EXPECT_TRUE(text.ends_with(" — capture on any needs root (run with sudo)\n")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(readFile(file), R"({"192.0.2.1":"earlier.example"})");
}

// Waits, bounded, until `file` holds `text`, doing `nudge` now and then.
bool waitForText(const fs::path& file, const std::string& text, const std::function<void()>& nudge) {
    for (int round = 0; round < 200; ++round) {
        if (readFile(file).find(text) != std::string::npos) return true;
        if (round % 10 == 0) nudge();
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST(NamerProgram, NamesAnAddressAClientReachedByNameAndWritesWhatWaitsWhenStopped) {
    if (::geteuid() != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "needs root to capture and to make a network namespace";
    if (run({"ip", "netns", "list"}) != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "ip netns is not available";
    if (run({"openssl", "version"}) != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "openssl is not installed";
    if (run({"curl", "--version"}) != 0) BRACKENFOLD_REQUIREMENT_MISSING() << "curl is not installed";

    const brackenfold::platform::paths::TemporaryLocation temporary;
    const fs::path key = temporary.root() / "key.pem";
    const fs::path certificate = temporary.root() / "cert.pem";
    ASSERT_EQ(run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-keyout", key, "-out", certificate, "-subj", "/CN=server.example.test", "-days", "1"}),
              0);

    const NetworkNamespace network("brackenfold-namer-" + std::to_string(::getpid()));
    ASSERT_TRUE(network.created());
    ASSERT_EQ(run({"ip", "-n", network.name(), "link", "set", "lo", "up"}), 0);
    const auto inNamespace = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"ip", "netns", "exec", network.name()});
        return argv;
    };

    // The server answers on every loopback address of the namespace.
    Child server(inNamespace({"openssl", "s_server", "-accept", "0.0.0.0:4433", "-cert", certificate, "-key", key,
                              "-www", "-quiet"}));
    int errorEnds[2];
    ASSERT_EQ(::pipe(errorEnds), 0);
    Child namer(inNamespace({"env", "BRACKENFOLD_SHARED_DIR=" + temporary.location().directory.string(), program}),
                -1, -1, errorEnds[1]);
    ::close(errorEnds[1]);
    const auto fetch = [&](const std::string& host, const std::string& address) {
        // By address, with the name the client puts in its ClientHello.
        run(inNamespace({"curl", "--silent", "--insecure", "--max-time", "5", "--output", "/dev/null", "--resolve",
                         host + ":4433:" + address, "https://" + host + ":4433/"}));
    };
    const fs::path file = temporary.location().directory / "sni-names.json";

    // Until the server listens and the helper captures, a fetch may go unseen.
    ASSERT_TRUE(waitForText(file, R"("127.0.0.1":"first.example.test")", [&] { fetch("First.Example.Test", "127.0.0.1"); }))
        << readFile(file);

    // Learned right after a write, so it waits for the next one: on a quiet
    // network that comes from the capture's idle wake-ups.
    fetch("second.example.test", "127.0.0.2");
    EXPECT_TRUE(waitForText(file, R"("127.0.0.2":"second.example.test")", [] {})) << readFile(file);

    // And a name still waiting when the helper is stopped is written then.
    fetch("third.example.test", "127.0.0.3");
    std::this_thread::sleep_for(300ms);  // for the helper to read the handshake's packets
    ::kill(namer.pid(), SIGTERM);
    EXPECT_EQ(namer.wait(), 0);
    const std::string written = readFile(file);
    for (const char* member : {R"("127.0.0.1":"first.example.test")", R"("127.0.0.2":"second.example.test")",
                               R"("127.0.0.3":"third.example.test")"}) {
        EXPECT_NE(written.find(member), std::string::npos) << written;
    }
    EXPECT_EQ(readAll(errorEnds[0]), banner);
    ::close(errorEnds[0]);

    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_uid, 0u);
}

}  // namespace
