/*
 * Holds the shared handling of --help, --version and refused arguments. Nothing here ends the
 * process: a returned status is for the caller to exit with, and an empty optional tells it to go
 * on with its own arguments.
 */
#include "platform/bundle/program_arguments.hpp"

#include <sysexits.h>

#include <algorithm>

#include "platform/bundle/version.hpp"

namespace brackenfold::platform::bundle {

std::string usageLines(const ProgramUsage& usage) {
    std::vector<ProgramUsage::Form> forms = usage.forms;
    forms.push_back({.arguments = "--help", .effect = "this text"});
    forms.push_back({.arguments = "--version", .effect = "the version"});
    std::size_t widest = 0;
    for (const auto& form : forms) widest = std::max(widest, form.arguments.size());
    std::string lines;
    for (const auto& form : forms) {
        lines.append(lines.empty() ? "usage: " : "       ").append(usage.name).append(" ");
        // Pads to the widest form plus two. With --version (9) as the widest, --help (6) gets 9 -
        // 6 + 2 = 5 spaces and an empty form gets 11. widest covers each form, so the subtraction
        // cannot wrap.
        lines.append(form.arguments).append(widest - form.arguments.size() + 2, ' ');
        lines.append("(").append(form.effect).append(")\n");
    }
    return lines;
}

std::optional<int> answerHelpOrVersion(const ProgramUsage& usage, const std::vector<std::string_view>& arguments,
                                       std::ostream& out) {
    // --help next to other arguments is not answered here; it is left to the program.
    if (arguments.size() != 1) return std::nullopt;
    if (arguments[0] == "--help") {
        out << usage.name << ": " << usage.summary << "\n\n" << usageLines(usage);
        return EX_OK;
    }
    if (arguments[0] == "--version") {
        out << usage.name << ' ' << build::shortVersion << " (" << build::buildNumber << ")\n";
        return EX_OK;
    }
    return std::nullopt;
}

int refuseArguments(const ProgramUsage& usage, const std::vector<std::string_view>& arguments, std::ostream& err) {
    err << usage.name << ": arguments not understood:";
    for (const auto argument : arguments) err << ' ' << argument;
    err << '\n' << usageLines(usage);
    return EX_USAGE;
}

}  // namespace brackenfold::platform::bundle
