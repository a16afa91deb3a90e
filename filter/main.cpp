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
#include "platform/bundle/program_arguments.hpp"
#include "platform/content_filter/scenario.hpp"

namespace {

namespace bundle = brackenfold::platform::bundle;

// The name also prefixes the error messages written here and is passed on to runOnNetfilter.
const bundle::ProgramUsage usage{
    .name = "BrackenfoldFilter",
    .summary = "Brackenfold's content filter: allows or refuses each new connection of this machine by its rules.",
    .forms = {{.arguments = "", .effect = "as root: filter through netfilter"},
              {.arguments = "--simulate <scenario.json>", .effect = "a demonstration on the simulated framework"}},
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    // Must come before the checks below, where a lone help or version option would be refused for
    // not being two arguments.
    if (const auto status = bundle::answerHelpOrVersion(usage, arguments, std::cout)) return *status;
    if (arguments.empty()) return brackenfold::filter::runOnNetfilter(usage.name, std::cerr);
    // The size is tested first, so the first element is read only when there are exactly two.
    if (arguments.size() != 2 || arguments[0] != "--simulate") {
        return bundle::refuseArguments(usage, arguments, std::cerr);
    }

    const std::string path(arguments[1]);
    std::ifstream file(path, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(file), {});
    // Tests whether the file opened; if not, the text is empty and the stream has failed. An empty
    // file that did open passes and is left to parseScenario.
    if (!file) {
        std::cerr << usage.name << ": cannot read the scenario " << path << '\n';
        return EX_NOINPUT;
    }
    const auto reading = brackenfold::platform::content_filter::parseScenario(text);
    if (!reading.scenario) {
        std::cerr << usage.name << ": " << path << ": " << reading.error << '\n';
        // A different status from the unreadable file above, so a calling script can tell a bad
        // path from bad content.
        return EX_DATAERR;
    }

    // The simulation writes to standard output, while errors go to standard error, so its output
    // can be redirected alone.
    brackenfold::filter::runSimulation(*reading.scenario, std::cout);
    return EX_OK;
}
