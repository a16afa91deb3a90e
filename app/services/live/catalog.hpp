#pragma once

// How the app names what a live flow says about its process and its remote
// end, from the core's offline catalog: which application this is and how
// well its claimed identity is backed by its signature, and which service a
// host or address belongs to. Answers are memoised, because the live views
// ask again for every flow every 2 s.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/ffi/catalog_records.hpp"

namespace brackenfold::app {

// The core's catalog lookups behind two memories guarded by one lock; each
// memory is emptied whole when a new answer finds it holding `cacheLimit`.
// The lock is never held while the core works, so one slow lookup does not
// hold up answers from memory. Safe from any thread.
class CatalogLookups {
public:
    static constexpr std::size_t cacheLimit = 8192;

    struct Core {
        std::function<std::optional<nerit::CatalogEntry>(const std::string&)> host;
        std::function<std::optional<nerit::CatalogEntry>(const std::string&)> ip;
        std::function<nerit::AppIdentity(const std::string&, const nerit::SignerEvidence&)> appIdentity;

        // The core library's own functions.
        static Core library();
    };

    explicit CatalogLookups(Core core);

    // The app's memories over the core library, created on first use.
    static CatalogLookups& shared();

    // Null when the catalog has no entry. Shared, so that an answer from
    // memory copies no text.
    using Entry = std::shared_ptr<const nerit::CatalogEntry>;

    Entry host(std::string_view host);
    Entry ip(std::string_view address);
    nerit::AppIdentity appIdentity(const std::string& signingId, const nerit::SignerEvidence& evidence);

    std::size_t entryCount() const;
    std::size_t identityCount() const;

private:
    // Looks keys up by view, so a hit allocates nothing.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    template <class Value>
    using Memory = std::unordered_map<std::string, Value, KeyHash, std::equal_to<>>;

    template <class Value, class Body>
    Value remembered(Memory<Value>& memory, std::string_view key, Body&& body);

    const Core core_;
    mutable std::mutex lock_;
    Memory<Entry> entries_;
    Memory<nerit::AppIdentity> identities_;
};

class Catalog {
public:
    Catalog() = delete;

    struct ServiceInfo {
        // The catalog's name, or the registrable domain of an unknown host.
        std::string name;
        std::optional<std::string> operatorName;
        std::optional<nerit::Category> category;
        std::optional<std::string> description;
        // "Cloud infrastructure", "Content delivery" or "Telemetry".
        std::optional<std::string> tagLabel;
        bool isRecognized = false;

        friend bool operator==(const ServiceInfo&, const ServiceInfo&) = default;
    };

    // What the filter knew of a process's code signature.
    struct Signer {
        bool resolved = false;
        std::optional<std::string> teamId;
        std::optional<bool> appleSigned;

        static Signer unresolved() { return {}; }
        static Signer resolvedWith(std::optional<std::string> teamId, std::optional<bool> appleSigned) {
            return {true, std::move(teamId), appleSigned};
        }

        // As the core takes it: an empty team counts as none.
        nerit::SignerEvidence evidence() const;
    };

    struct AppInfo {
        // Never empty.
        std::string name;
        std::optional<std::string> vendor;
        nerit::Category category = nerit::Category::Unknown;
        std::optional<std::string> description;
        bool isHelper = false;
        // A catalog entry was used.
        bool isRecognized = false;
        nerit::IdentityConfidence confidence = nerit::IdentityConfidence::NotCataloged;
        std::optional<std::string> signingId;
        std::optional<std::string> expectedSigner;

        // Why the claimed identity is not verified; absent when there is
        // nothing to say.
        std::optional<std::string> identityNote() const;

        friend bool operator==(const AppInfo&, const AppInfo&) = default;
    };

    // Which catalog entry names a remote end, or, for an unknown host, the
    // name it goes by; the texts stay in the catalog's memory.
    struct ServiceMatch {
        // Set when the catalog recognises the remote end.
        CatalogLookups::Entry entry;
        // The registrable domain of a host the catalog does not know.
        std::optional<std::string> unknownHostName;

        bool found() const { return entry || unknownHostName; }
    };

    // What `service` answers, without copying the entry's texts.
    static ServiceMatch match(CatalogLookups& lookups, const std::optional<std::string>& host,
                              const std::optional<std::string>& address);
    // "Cloud infrastructure", "Content delivery" or "Telemetry" for those
    // categories; absent for the others.
    static std::optional<std::string> tagLabel(nerit::Category category);

    // The service of a remote end: by a non-empty host (never falling back
    // to the address), else by a non-empty address; absent when neither
    // names anything the catalog knows.
    static std::optional<ServiceInfo> service(const std::optional<std::string>& host,
                                              const std::optional<std::string>& address);
    static std::optional<ServiceInfo> service(CatalogLookups& lookups, const std::optional<std::string>& host,
                                              const std::optional<std::string>& address);

    static AppInfo appInfo(const std::optional<std::string>& signingId, const std::optional<std::string>& processName,
                           const Signer& signer);
    static AppInfo appInfo(CatalogLookups& lookups, const std::optional<std::string>& signingId,
                           const std::optional<std::string>& processName, const Signer& signer);

    // Absent for an absent or empty identifier.
    static std::optional<nerit::AppIdentity> identity(CatalogLookups& lookups,
                                                      const std::optional<std::string>& signingId,
                                                      const Signer& signer);

    // The last two labels of a host, three under a two-level public suffix;
    // a host of fewer than three labels, or an address, comes back trimmed
    // and lower-cased.
    static std::string registrableDomain(std::string_view host);
    // The program's name as every screen shows it (see programName); absent
    // when the identifier names none.
    static std::optional<std::string> friendlyName(const std::optional<std::string>& signingId);
};

}  // namespace brackenfold::app
