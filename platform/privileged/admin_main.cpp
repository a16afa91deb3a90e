// brackenfold-admin: the one program of the product that pkexec runs as root.
// It does the few privileged steps the app needs (see admin_command.hpp) and
// nothing else; its exit status tells the app how it went (admin_status.hpp).

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bundle/program_arguments.hpp"
#include "platform/log/unified_log.hpp"
#include "platform/privileged/admin_actions.hpp"
#include "platform/privileged/admin_command.hpp"
#include "platform/privileged/admin_status.hpp"
#include "platform/privileged/installation.hpp"

namespace {

using namespace brackenfold::platform;

// pkexec names the user it acts for; only digits are taken from it.
std::string requestingUser() {
    const char* uid = std::getenv("PKEXEC_UID");
    if (uid == nullptr || *uid == '\0' ||
        std::string_view(uid).find_first_not_of("0123456789") != std::string_view::npos) {
        return "unknown";
    }
    return uid;
}

}  // namespace

int main(int argc, char** argv) {
    ::umask(022);
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    const bundle::ProgramUsage usage{
        .name = "brackenfold-admin",
        .summary = "Brackenfold's system helper: the few steps as root that the app asks for through pkexec.",
        .forms = {{.arguments = "COMMAND ...", .effect = "as root, through pkexec: one of the commands below"}},
    };
    if (const auto status = bundle::answerHelpOrVersion(usage, words, std::cout)) {
        if (words.front() == "--help") std::cout << '\n' << privileged::adminUsage();
        return *status;
    }
    const auto installation = privileged::Installation::system();
    const auto command = privileged::parseAdminArguments(words, installation.appBundleIdentifier);
    if (!command) {
        std::cerr << "brackenfold-admin: request refused\n" << privileged::adminUsage();
        return static_cast<int>(privileged::AdminStatus::refused);
    }
    if (::geteuid() != 0) {
        std::cerr << "brackenfold-admin: must run as root, through pkexec\n";
        return static_cast<int>(privileged::AdminStatus::notPrivileged);
    }

    const log::Logger logger(log::systemSink(installation.appBundleIdentifier), installation.appBundleIdentifier,
                             "admin");
    logger.notice(std::string(words.front()) + " requested by uid " + requestingUser());
    return static_cast<int>(privileged::executeAdminCommand(*command, installation, logger));
}
