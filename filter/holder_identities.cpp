/*
 * Turns a list of tokens into identities in the same order, calling identify only for a token
 * whose image has no answer yet. Answers are kept in a map that lasts for one call and is seeded
 * with the source's identity, so holders running the source's image need no lookup at all.
 */
#include "filter/holder_identities.hpp"

#include <cstdint>
#include <map>
#include <tuple>

namespace brackenfold::filter {

namespace code_identity = platform::code_identity;

namespace {

using Image = std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>;

std::optional<Image> imageOf(const code_identity::AuditToken& token) {
    const auto fields = code_identity::fieldsOf(token);
    // Without this, tokens with inode 0 on one device and namespace would share a key, and so one
    // identity.
    if (fields.executableInode == 0) return std::nullopt;
    return Image{fields.executableDevice, fields.executableInode, fields.mountNamespace};
}

// A process gone before it was examined is known by its id alone.
bool speaksForItsImage(const FlowIdentity::Resolved& identity) {
    // Compares against a value with only the pid filled in; one further field off its default is
    // enough to differ.
    return identity != FlowIdentity::Resolved{.pid = identity.pid};
}

}  // namespace

std::optional<std::vector<FlowIdentity::Resolved>> holderIdentities(
    const code_identity::AuditToken& source, const FlowIdentity::Resolved& sourceIdentity,
    const std::vector<code_identity::AuditToken>& sharing,
    const std::function<std::optional<FlowIdentity::Resolved>(const code_identity::AuditToken&)>& identify) {
    std::map<Image, FlowIdentity::Resolved> answered;
    const auto remember = [&](const code_identity::AuditToken& token, const FlowIdentity::Resolved& identity) {
        const auto image = imageOf(token);
        // try_emplace keeps the first answer for an image.
        if (image && speaksForItsImage(identity)) answered.try_emplace(*image, identity);
    };
    remember(source, sourceIdentity);

    std::vector<FlowIdentity::Resolved> identities;
    identities.reserve(sharing.size());
    for (const auto& token : sharing) {
        const auto image = imageOf(token);
        if (const auto found = image ? answered.find(*image) : answered.end(); found != answered.end()) {
            FlowIdentity::Resolved same = found->second;
            same.pid = code_identity::processIdOf(token);
            identities.push_back(std::move(same));
            continue;
        }
        auto identity = identify(token);
        // Identities gathered so far are dropped: the caller gets the whole list or nothing.
        if (!identity) return std::nullopt;
        remember(token, *identity);
        identities.push_back(std::move(*identity));
    }
    return identities;
}

}  // namespace brackenfold::filter
