// BrackenfoldFilter: the content-filter daemon. Run as root it filters this
// machine's connections through netfilter; with --simulate it plays a
// scenario file on the simulated framework instead, for demonstrations.

#include <sysexits.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "filter/netfilter_run.hpp"
#include "filter/simulation_run.hpp"
#include "platform/content_filter/scenario.hpp"

namespace {

constexpr std::string_view program = "BrackenfoldFilter";

int usage() {
    std::cerr << "usage: " << program << "                             (as root: filter through netfilter)\n"
              << "       " << program << " --simulate <scenario.json>   (a demonstration on the simulated framework)\n";
    return EX_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return brackenfold::filter::runOnNetfilter(std::cerr);
    if (arguments.size() != 2 || arguments[0] != "--simulate") return usage();

    const std::string path(arguments[1]);
    std::ifstream file(path, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(file), {});
    if (!file) {
        std::cerr << program << ": cannot read the scenario " << path << '\n';
        return EX_NOINPUT;
    }
    const auto reading = brackenfold::platform::content_filter::parseScenario(text);
    if (!reading.scenario) {
        std::cerr << program << ": " << path << ": " << reading.error << '\n';
        return EX_DATAERR;
    }

    brackenfold::filter::runSimulation(*reading.scenario, std::cout);
    return EX_OK;
}
