// brackenfold-namer: learns the server name behind each outbound TLS and QUIC
// connection of this host from the packets themselves, and keeps
// sni-names.json in the shared directory so the app can name connections it
// only knows by address. Runs as root under its systemd unit; takes no
// arguments but --help and --version.

#include <iostream>
#include <string_view>
#include <vector>

#include "core/capture/monotonic_clock.hpp"
#include "namer/names_file.hpp"
#include "namer/namer_run.hpp"
#include "platform/bundle/program_arguments.hpp"

namespace {

namespace bundle = brackenfold::platform::bundle;

const bundle::ProgramUsage usage{
    .name = "brackenfold-namer",
    .summary = "Brackenfold's naming helper: learns the server names behind this machine's connections.",
    .forms = {{.arguments = "", .effect = "as root: capture and keep sni-names.json"}},
};

}  // namespace

int main(int argc, char** argv) {
    using namespace brackenfold;
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (const auto status = bundle::answerHelpOrVersion(usage, arguments, std::cout)) return *status;
    if (!arguments.empty()) return bundle::refuseArguments(usage, arguments, std::cerr);

    const namer::NamesFile file(shared::SharedStore::system());
    return namer::runNamer({
        .openCapture = namer::openLiveCapture,
        .clock = nerit::capture::system_monotonic_clock(),
        .writer = [&file](const namer::NameEntries& entries) { return file.write(entries); },
    });
}
