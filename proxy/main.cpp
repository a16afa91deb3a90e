// BrackenfoldProxy: the site-blocking daemon. Run as root it relays the
// browsers' port-443 connections of this machine and closes those a deny rule
// covers; --remove-redirect takes away whatever an earlier run that did not
// stop cleanly left diverting traffic (systemd runs it around the daemon).

#include <sysexits.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "platform/bundle/program_arguments.hpp"
#include "platform/transparent_proxy/app_proxy_provider.hpp"
#include "proxy/proxy_run.hpp"

namespace {

namespace bundle = brackenfold::platform::bundle;

const bundle::ProgramUsage usage{
    .name = "BrackenfoldProxy",
    .summary = "Brackenfold's site blocking: closes browsers' connections to sites a deny rule covers.",
    .forms = {{.arguments = "", .effect = "as root: relay browsers' connections"},
              {.arguments = "--remove-redirect", .effect = "as root: stop diverting any connection"}},
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (const auto status = bundle::answerHelpOrVersion(usage, arguments, std::cout)) return *status;
    if (arguments.empty()) return brackenfold::proxy::runOnSystem(std::cerr);
    if (arguments.size() != 1 || arguments[0] != "--remove-redirect") {
        return bundle::refuseArguments(usage, arguments, std::cerr);
    }

    if (const auto error = brackenfold::platform::transparent_proxy::removeSystemRedirect()) {
        std::cerr << usage.name << ": " << error->localizedDescription << '\n';
        return EX_OSERR;
    }
    return EX_OK;
}
