// brackenfold-rules-check: reads a rules document, says whether the daemons
// would accept it, prints it in the form the app writes, and shows the
// verdict for any flows described on the command line.
//
//   brackenfold-rules-check RULES.json [PROGRAM HOST-OR-- ADDRESS PORT]...
//
// PROGRAM is a signing identifier, or an absolute path for a program
// without one, or "-" for neither.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/ffi/flow_conversions.hpp"
#include "core/ffi/rule_conversions.hpp"
#include "core/rules/rule_engine.hpp"
#include "core/rules/rules_document.hpp"

namespace {

using namespace nerit;

const char* verdict_name(VerdictKind verdict) {
    switch (verdict) {
        case VerdictKind::Allow: return "allow";
        case VerdictKind::Deny: return "deny";
        case VerdictKind::Prompt: return "prompt";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// Accepts 0 to 65535. The count of characters used rejects trailing text: for "80x" the conversion
// stops after 2 of 3 characters. Text without a number, or one too large for the type, makes stoul
// throw, which also ends as nothing.
std::optional<std::uint16_t> parse_port(const std::string& text) {
    try {
        std::size_t used = 0;
        const unsigned long value = std::stoul(text, &used);
        if (used != text.size() || value > 65535) return std::nullopt;
        return static_cast<std::uint16_t>(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The process name keeps the argument as typed, so the output line shows "-" for a program with
// neither identifier.
FlowInfo describe_flow(const std::string& program, const std::string& host, const std::string& address,
                       std::uint16_t port) {
    FlowInfo info{.process_name = program, .remote_ip = address, .remote_port = port, .proto = ProtoKind::Tcp};
    if (program.starts_with('/')) {
        info.path = program;
    } else if (program != "-") {
        info.signing_id = program;
    }
    if (host != "-") info.remote_host = host;
    return info;
}

}  // namespace

int main(int argc, char** argv) {
    // Each flow takes exactly four arguments after the file. Exit status 2 stands for bad
    // arguments and 1 for an unreadable or rejected document; a Deny verdict still ends with 0.
    if (argc < 2 || (argc - 2) % 4 != 0) {
        std::cerr << "usage: " << argv[0] << " RULES.json [PROGRAM HOST-OR-- ADDRESS PORT]...\n";
        return 2;
    }
    // Binary mode hands the reader the file's exact bytes, without newline translation.
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << argv[1] << ": cannot be read\n";
        return 1;
    }
    std::ostringstream text;
    text << file.rdbuf();

    const auto set = rules::read_document(text.str());
    if (!set) {
        std::cout << argv[1] << ": rejected: the daemons would keep the rules they had\n";
        return 1;
    }
    std::cout << argv[1] << ": accepted, " << set->rules.size() << " rules\n" << rules::write_document(*set) << "\n";

    // No blocklist is loaded, so the verdicts reflect only the document's rules and default.
    rules::RuleEngine engine(set->default_policy);
    engine.import(*set);
    const auto now = flow::system_clock()->now();
    for (int i = 2; i + 3 < argc; i += 4) {
        // Ports are checked flow by flow, so verdicts for earlier flows are already printed when a
        // bad one ends the run.
        const auto port = parse_port(argv[i + 3]);
        if (!port) {
            std::cerr << argv[i + 3] << ": not a port\n";
            return 2;
        }
        const FlowInfo info = describe_flow(argv[i], argv[i + 1], argv[i + 2], *port);
        const VerdictKind verdict = to_facade(engine.evaluate(into_flow(info, now)));
        std::cout << info.process_name << " -> " << (info.remote_host ? *info.remote_host : info.remote_ip) << ":"
                  << info.remote_port << "  " << verdict_name(verdict) << "\n";
    }
    return 0;
}
