// BrackenfoldProxy: the site-blocking daemon. Run as root it relays the
// browsers' port-443 connections of this machine and closes those a deny rule
// covers; --remove-redirect takes away whatever an earlier run that did not
// stop cleanly left diverting traffic (systemd runs it around the daemon).

#include <sysexits.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "platform/transparent_proxy/app_proxy_provider.hpp"
#include "proxy/proxy_run.hpp"

namespace {

constexpr std::string_view program = "BrackenfoldProxy";

int usage() {
    std::cerr << "usage: " << program << "                     (as root: relay browsers' connections)\n"
              << "       " << program << " --remove-redirect   (as root: stop diverting any connection)\n";
    return EX_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return brackenfold::proxy::runOnSystem(std::cerr);
    if (arguments.size() != 1 || arguments[0] != "--remove-redirect") return usage();

    if (const auto error = brackenfold::platform::transparent_proxy::removeSystemRedirect()) {
        std::cerr << program << ": " << error->localizedDescription << '\n';
        return EX_OSERR;
    }
    return EX_OK;
}
