// BrackenfoldFilter: the content-filter daemon. Until it can attach to a
// real content-filter framework it only runs demonstrations on the simulated
// one, driven by a scenario file.

#include <sysexits.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "filter/simulation_run.hpp"
#include "platform/content_filter/scenario.hpp"

namespace {

constexpr std::string_view program = "BrackenfoldFilter";

int refuse() {
    std::cerr << program << ": no content-filter framework is available on this system yet, so there is nothing to "
              << "filter\n"
              << program << ": for a demonstration run on the simulated framework: " << program
              << " --simulate <scenario.json>\n";
    return EX_UNAVAILABLE;
}

int usage() {
    std::cerr << "usage: " << program << " --simulate <scenario.json>\n";
    return EX_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return refuse();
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
