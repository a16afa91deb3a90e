/*
 * Turns raw facts about a connection, such as a host, an address or a signing identifier with its
 * signature evidence, into names and labels for display. Catalog's functions hold no state and ask
 * a CatalogLookups for answers; that object keeps earlier answers under text keys and goes to the
 * core functions it was given on a miss. When the catalog has no entry, names are derived from the
 * host, the identifier or the process instead. One shared CatalogLookups serves the overloads that
 * take none, so their callers share its memories and its lock.
 */
#include "app/services/live/catalog.hpp"

#include <array>
#include <vector>

#include "app/services/live/program_name.hpp"
#include "app/services/live/text_case.hpp"
#include "core/ffi/catalog_functions.hpp"
#include "core/flow/ip_address.hpp"

namespace brackenfold::app {
namespace {

// Public suffixes under which a registrable domain has three labels.
constexpr std::array<std::string_view, 22> twoLevelSuffixes = {
    "co.uk", "org.uk", "gov.uk", "ac.uk", "me.uk", "com.au", "net.au", "org.au", "gov.au", "edu.au", "co.jp",
    "or.jp", "ne.jp",  "co.nz",  "co.in", "co.za", "com.br", "com.cn", "com.mx", "com.tr", "com.sg", "com.hk",
};

std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

// Empty labels are dropped, so a..b gives a and b. The views point into text, which must outlive
// the result.
std::vector<std::string_view> labelsOf(std::string_view text) {
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dot = text.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? text.size() : dot;
        if (end > start) labels.push_back(text.substr(start, end - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return labels;
}

std::string joined(const std::vector<std::string_view>& labels, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < labels.size(); ++i) {
        if (!out.empty()) out.push_back('.');
        out += labels[i];
    }
    return out;
}

// Copies the entry's texts, which ServiceMatch avoids; an empty vendor or description becomes
// absent.
Catalog::ServiceInfo serviceInfo(const nerit::CatalogEntry& entry, bool recognized) {
    return {
        .name = entry.display_name,
        .operatorName = nonEmpty(entry.vendor),
        .category = entry.category,
        .description = nonEmpty(entry.description),
        .tagLabel = Catalog::tagLabel(entry.category),
        .isRecognized = recognized,
    };
}

// Every part of the evidence is in the key; the team is length-prefixed, so
// no team and identifier pair can pass for another.
std::string identityKey(const nerit::SignerEvidence& evidence, const std::string& signingId) {
    // A resolved, non-platform signer with team ABCDE and identifier com.example.app gives
    // id:r:a0:5/ABCDE:com.example.app.
    std::string key = "id:";
    key += evidence.resolved ? "r" : "u";
    key += ":a";
    // An unknown platform flag gets its own mark, so its answer is not shared with that of a known
    // no.
    key += !evidence.is_platform_binary ? "?" : (*evidence.is_platform_binary ? "1" : "0");
    key += ":";
    const std::string& team = evidence.team_id ? *evidence.team_id : std::string();
    key += std::to_string(team.size());
    key += "/";
    key += team;
    key += ":";
    key += signingId;
    return key;
}

}  // namespace

CatalogLookups::Core CatalogLookups::Core::library() {
    return {
        .host = [](const std::string& host) { return nerit::catalog_host(host); },
        .ip = [](const std::string& address) { return nerit::catalog_ip(address); },
        .appIdentity =
            [](const std::string& signingId, const nerit::SignerEvidence& evidence) {
                return nerit::catalog_app_identity(signingId, evidence);
            },
    };
}

// core_ is const from here on, so remembered can call it without holding the lock.
CatalogLookups::CatalogLookups(Core core) : core_(std::move(core)) {}

CatalogLookups& CatalogLookups::shared() {
    // The language initialises a local static once even when several threads arrive together.
    static CatalogLookups lookups(Core::library());
    return lookups;
}

// Looks under the lock, runs body without it, then locks again to store. The value is returned as
// a copy because another thread may clear the map as soon as the lock is released. If body throws,
// nothing is stored and the next call asks again.
template <class Value, class Body>
Value CatalogLookups::remembered(Memory<Value>& memory, std::string_view key, Body&& body) {
    {
        const std::lock_guard guard(lock_);
        if (const auto found = memory.find(key); found != memory.end()) return found->second;
    }
    // Two threads missing the same key both ask the core; the answers are equal.
    Value value = body();
    const std::lock_guard guard(lock_);
    // Checked before the insert, so the map holds at most cacheLimit answers: with 8192 stored,
    // the next new answer empties it and is then the only one.
    if (memory.size() >= cacheLimit) memory.clear();
    memory.insert_or_assign(std::string(key), value);
    return value;
}

CatalogLookups::Entry CatalogLookups::host(std::string_view host) {
    // One buffer per thread: the rows of one refresh build their keys without allocating.
    thread_local std::string key;
    // The prefix keeps host and address keys apart in the one entries_ map. remembered uses this
    // buffer as the key until it has stored the answer, so the core function must not call host
    // again on the same thread.
    key.assign("host:").append(host);
    return remembered(entries_, key, [&]() -> Entry {
        auto entry = core_.host(std::string(host));
        // An unknown host is stored as a null pointer, so a miss is remembered as well and not
        // asked again until the map is cleared.
        return entry ? std::make_shared<const nerit::CatalogEntry>(std::move(*entry)) : nullptr;
    });
}

CatalogLookups::Entry CatalogLookups::ip(std::string_view address) {
    thread_local std::string key;
    key.assign("ip:").append(address);
    return remembered(entries_, key, [&]() -> Entry {
        auto entry = core_.ip(std::string(address));
        return entry ? std::make_shared<const nerit::CatalogEntry>(std::move(*entry)) : nullptr;
    });
}

nerit::AppIdentity CatalogLookups::appIdentity(const std::string& signingId, const nerit::SignerEvidence& evidence) {
    // The evidence is part of the key because the core is given it along with the identifier, and
    // its answer may differ with another signature.
    return remembered(identities_, identityKey(evidence, signingId),
                      [&] { return core_.appIdentity(signingId, evidence); });
}

// Counts hosts and addresses together, including the remembered misses.
std::size_t CatalogLookups::entryCount() const {
    const std::lock_guard guard(lock_);
    return entries_.size();
}

std::size_t CatalogLookups::identityCount() const {
    const std::lock_guard guard(lock_);
    return identities_.size();
}

nerit::SignerEvidence Catalog::Signer::evidence() const {
    // Without a resolved signature, the team and platform flag are dropped even if they were
    // filled in.
    if (!resolved) return {};
    return {
        .team_id = present(teamId) ? teamId : std::nullopt,
        .is_platform_binary = appleSigned,
        .resolved = true,
    };
}

std::optional<std::string> Catalog::AppInfo::identityNote() const {
    if (!signingId) return std::nullopt;
    const std::string& s = *signingId;
    // Every listed confidence returns inside the switch, so the last return serves only a value
    // outside the list.
    switch (confidence) {
        case nerit::IdentityConfidence::NotCataloged:
        case nerit::IdentityConfidence::Corroborated:
            return std::nullopt;
        case nerit::IdentityConfidence::Presumed:
            return "Identity consistent with " + expectedSigner.value_or("what Brackenfold expects") + ", " +
                   "but not fully verified.";
        case nerit::IdentityConfidence::Unattested:
            return "Brackenfold has no expected origin on record for this program, so its identity is not "
                   "corroborated.";
        case nerit::IdentityConfidence::Unverified:
            return "This program identifies itself as " + s + ". " +
                   "Brackenfold could not check its executable against its package, so that identity is not corroborated.";
        case nerit::IdentityConfidence::Contradicted: {
            std::string note =
                "This program identifies itself as " + s + ", " + "but its executable does not match that program.";
            if (expectedSigner) note += " Brackenfold expected " + *expectedSigner + ".";
            return note;
        }
    }
    return std::nullopt;
}

std::optional<Catalog::ServiceInfo> Catalog::service(const std::optional<std::string>& host,
                                                     const std::optional<std::string>& address) {
    return service(CatalogLookups::shared(), host, address);
}

Catalog::ServiceMatch Catalog::match(CatalogLookups& lookups, const std::optional<std::string>& host,
                                     const std::optional<std::string>& address) {
    if (present(host)) {
        if (auto entry = lookups.host(*host)) return {std::move(entry), std::nullopt};
        return {nullptr, registrableDomain(*host)};
    }
    // An address the catalog does not know gives a null entry and no name, so found() is false.
    if (present(address)) return {lookups.ip(*address), std::nullopt};
    return {};
}

std::optional<std::string> Catalog::tagLabel(nerit::Category category) {
    switch (category) {
        case nerit::Category::CloudInfrastructure:
            return "Cloud infrastructure";
        case nerit::Category::ContentDelivery:
            return "Content delivery";
        case nerit::Category::Telemetry:
            return "Telemetry";
        default:
            return std::nullopt;
    }
}

std::optional<Catalog::ServiceInfo> Catalog::service(CatalogLookups& lookups, const std::optional<std::string>& host,
                                                     const std::optional<std::string>& address) {
    auto found = match(lookups, host, address);
    if (found.entry) return serviceInfo(*found.entry, true);
    // Everything but the name keeps its default here, so isRecognized stays false and there is no
    // tag.
    if (found.unknownHostName) return ServiceInfo{.name = std::move(*found.unknownHostName)};
    return std::nullopt;
}

std::optional<nerit::AppIdentity> Catalog::identity(CatalogLookups& lookups,
                                                    const std::optional<std::string>& signingId, const Signer& signer) {
    if (!present(signingId)) return std::nullopt;
    return lookups.appIdentity(*signingId, signer.evidence());
}

Catalog::AppInfo Catalog::appInfo(const std::optional<std::string>& signingId,
                                  const std::optional<std::string>& processName, const Signer& signer) {
    return appInfo(CatalogLookups::shared(), signingId, processName, signer);
}

Catalog::AppInfo Catalog::appInfo(CatalogLookups& lookups, const std::optional<std::string>& signingId,
                                  const std::optional<std::string>& processName, const Signer& signer) {
    const auto identity = Catalog::identity(lookups, signingId, signer);
    AppInfo info;
    // An empty identifier is stored as absent, which also keeps identityNote silent.
    info.signingId = present(signingId) ? signingId : std::nullopt;
    // Confidence and expected signer are taken even when no entry came with the identity, so the
    // note still works for a program named by the fallbacks below.
    if (identity) {
        info.confidence = identity->confidence;
        info.expectedSigner = nonEmpty(identity->expected_signer);
    }
    if (identity && identity->entry) {
        const nerit::CatalogEntry& entry = *identity->entry;
        info.name = entry.display_name;
        info.vendor = nonEmpty(entry.vendor);
        info.category = entry.category;
        info.description = nonEmpty(entry.description);
        info.isHelper = entry.is_helper;
        info.isRecognized = true;
        return info;
    }
    // Names are tried in order of preference: one derived from the identifier, then the process
    // name, then a fixed text, so this path cannot end without a name.
    if (auto friendly = friendlyName(signingId)) {
        info.name = std::move(*friendly);
    } else if (present(processName)) {
        info.name = *processName;
    } else {
        info.name = "Unknown program";
    }
    return info;
}

std::string Catalog::registrableDomain(std::string_view host) {
    const std::size_t first = host.find_first_not_of(". ");
    if (first == std::string_view::npos) return {};
    const std::size_t last = host.find_last_not_of(". ");
    const std::string trimmed = lowercased(host.substr(first, last - first + 1));
    // An address has no owner's domain to reduce it to: it names itself.
    if (nerit::flow::IpAddress::parse(trimmed)) return trimmed;
    const auto labels = labelsOf(trimmed);
    // This check also keeps the subtraction of 3 below from going under zero.
    if (labels.size() < 3) return trimmed;
    const std::string lastTwo = joined(labels, labels.size() - 2);
    for (const auto suffix : twoLevelSuffixes) {
        if (suffix == lastTwo) return joined(labels, labels.size() - 3);
    }
    return lastTwo;
}

std::optional<std::string> Catalog::friendlyName(const std::optional<std::string>& signingId) {
    if (!present(signingId)) return std::nullopt;
    std::string name = programName(*signingId, {});
    // An empty name becomes absent so that appInfo goes on to the process name.
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace brackenfold::app
