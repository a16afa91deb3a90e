#pragma once

// The arguments every program of the product answers alike, before it starts
// anything: --help and --version alone are answered, and arguments a program
// does not take are refused with its usage and the status for a usage error.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace brackenfold::platform::bundle {

struct ProgramUsage {
    struct Form {
        // The arguments after the program's name; empty for none.
        std::string_view arguments;
        // What the program does when called so.
        std::string_view effect;
    };

    std::string_view name;
    // One sentence on what the program is, for --help.
    std::string_view summary;
    std::vector<Form> forms;
};

// "usage: NAME ARGUMENTS  (EFFECT)", one line a form, --help and --version
// last, the effects aligned.
std::string usageLines(const ProgramUsage& usage);

// When `arguments` are --help or --version alone: the answer printed on `out`
// and the status to end with (0). Nothing otherwise.
std::optional<int> answerHelpOrVersion(const ProgramUsage& usage, const std::vector<std::string_view>& arguments,
                                       std::ostream& out);

// Names the arguments that are not understood and prints the usage on `err`;
// the status to end with (64, a usage error).
int refuseArguments(const ProgramUsage& usage, const std::vector<std::string_view>& arguments, std::ostream& err);

}  // namespace brackenfold::platform::bundle
