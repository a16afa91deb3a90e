#pragma once

// The identities of the processes that share a flow's socket with its
// source. Processes that run one program image (one executable file, seen
// in one mount namespace) run one program: the first of them that is still
// there answers for the others, so a socket shared by hundreds of copies of
// one program costs one examination, not hundreds. A process that has gone
// answers for nobody else, and a token that names no image stands alone.

#include <functional>
#include <optional>
#include <vector>

#include "filter/flow_identity.hpp"
#include "platform/code_identity/audit_token.hpp"

namespace brackenfold::filter {

// `identify` gives one holder's identity, or absent to give up, and then
// so does this. Each answer given for another process carries that
// process's own id.
std::optional<std::vector<FlowIdentity::Resolved>> holderIdentities(
    const platform::code_identity::AuditToken& source, const FlowIdentity::Resolved& sourceIdentity,
    const std::vector<platform::code_identity::AuditToken>& sharing,
    const std::function<std::optional<FlowIdentity::Resolved>(const platform::code_identity::AuditToken&)>& identify);

}  // namespace brackenfold::filter
