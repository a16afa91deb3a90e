#pragma once

// The sidebar's status card: whether the saved rules reach the content
// filter, as one sentence and a tint (a theme token name). The first case
// that applies wins, so a failing write outranks everything else.

#include <string>

namespace brackenfold::app {

struct EnforcementInputs {
    bool extensionSynced = true;
    bool rulesFileRejected = false;
    int ruleCount = 0;
    bool filterEnabled = false;
};

struct Enforcement {
    std::string detail;
    std::string tint;
    friend bool operator==(const Enforcement&, const Enforcement&) = default;
};

Enforcement enforcement(const EnforcementInputs& inputs);

}  // namespace brackenfold::app
