#include "core/catalog/ascii_case.hpp"
#include "core/catalog/catalog.hpp"
#include "core/flow/overloaded.hpp"
#include "core/flow/text.hpp"

namespace nerit::catalog {
namespace {

std::string phrase_for(const ExpectedSigner& expects) {
    return std::visit(Overloaded{
                          // Said as the user meets it here: a program of the system's
                          // packages, checked against the checksums they recorded.
                          [](const expected_signer::ApplePlatform&) {
                              return std::string("a program of the system's packages, matching their checksums");
                          },
                          [](const expected_signer::Team& team) { return "the publisher " + team.team_id; },
                          [](const expected_signer::Unattested&) { return std::string(); },
                      },
                      expects);
}

// The expected team identifier is stored upper case and trimmed; the
// evidence's is compared trimmed and without regard to ASCII letter case.
bool same_team(const std::optional<std::string>& evidence, const std::string& expected) {
    return evidence && equals_ignoring_ascii_case(flow::trim_white_space(*evidence), expected);
}

IdentityConfidence judge(const ExpectedSigner& expects, const SignerEvidence& evidence) {
    if (std::holds_alternative<expected_signer::Unattested>(expects)) return IdentityConfidence::Unattested;
    if (!evidence.resolved) return IdentityConfidence::Unverified;
    if (const auto* team = std::get_if<expected_signer::Team>(&expects)) {
        return same_team(evidence.team_id, team->team_id) ? IdentityConfidence::Corroborated
                                                          : IdentityConfidence::Contradicted;
    }
    // A platform binary never carries a team identifier.
    if (evidence.team_id) return IdentityConfidence::Contradicted;
    if (!evidence.is_platform_binary) return IdentityConfidence::Presumed;
    return *evidence.is_platform_binary ? IdentityConfidence::Corroborated : IdentityConfidence::Contradicted;
}

bool hands_out_entry(IdentityConfidence confidence) {
    return confidence == IdentityConfidence::Corroborated || confidence == IdentityConfidence::Presumed ||
           confidence == IdentityConfidence::Unattested;
}

}  // namespace

AppIdentity catalog_app_identity(std::string_view signing_id, const SignerEvidence& evidence) {
    AppIdentity identity;
    identity.claimed_signing_id = to_lower_ascii(flow::trim_white_space(signing_id));
    const auto match = lookup_app(identity.claimed_signing_id);
    if (!match) return identity;

    // A helper is checked against its parent row's signer.
    identity.confidence = judge(match->entry->expects, evidence);
    identity.expected_signer = phrase_for(match->entry->expects);
    if (hands_out_entry(identity.confidence)) identity.entry = match->entry->to_ffi(match->is_helper);
    return identity;
}

}  // namespace nerit::catalog
