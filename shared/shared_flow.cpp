/*
 * Turns flow snapshots into flat records, writes lists of them as one compact JSON array, and
 * hashes them. SharedFlow::from copies a snapshot and maps its enums to lower-case words;
 * encodeFlows then appends each record straight into a single output string through an
 * ObjectWriter. The hash covers the same fields as the JSON, so a field added to the record has to
 * be added in from, encodeFlows and hashOf.
 */
#include "shared/shared_flow.hpp"

#include <charconv>
#include <functional>
#include <iterator>

#include "shared/utf8.hpp"

namespace brackenfold::shared {
namespace {

std::string protoText(nerit::ProtoKind proto) {
    switch (proto) {
        case nerit::ProtoKind::Tcp: return "tcp";
        case nerit::ProtoKind::Udp: return "udp";
        case nerit::ProtoKind::Other: return "other";
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new enumerator has no case.
    return "other";
}

std::string stateText(nerit::FlowStateKind state) {
    switch (state) {
        case nerit::FlowStateKind::Pending: return "pending";
        case nerit::FlowStateKind::Allowed: return "allowed";
        case nerit::FlowStateKind::Denied: return "denied";
        case nerit::FlowStateKind::Closed: return "closed";
    }
    // An unknown state is reported as pending, not as a decision that was never made.
    return "pending";
}

// Writes one compact JSON object, keys in the order given. Hand-written
// because the daemon publishes thousands of records every 2 s and a general
// JSON tree costs several times more than the text itself.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
    ~ObjectWriter() { out_.push_back('}'); }
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    void text(std::string_view name, std::string_view value) {
        key(name);
        appendString(value);
    }
    void boolean(std::string_view name, bool value) {
        key(name);
        out_.append(value ? "true" : "false");
    }
    template <class T>
    void integer(std::string_view name, T value) {
        key(name);
        // The longest 64-bit values take 20 characters, sign included, so to_chars cannot run out
        // of room and its error code needs no check.
        char digits[24];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
        out_.append(digits, end);
    }
    // Absent values are left out entirely, never written as null.
    void optionalText(std::string_view name, const std::optional<std::string>& value) {
        if (value) text(name, *value);
    }
    void optionalBoolean(std::string_view name, const std::optional<bool>& value) {
        if (value) boolean(name, *value);
    }

private:
    // Keys are our own ASCII names and need no escaping.
    void key(std::string_view name) {
        if (!first_) out_.push_back(',');
        first_ = false;
        out_.push_back('"');
        out_.append(name);
        out_.append("\":");
    }

    // Texts from the system (process names on Linux are bytes) may hold
    // invalid UTF-8; it becomes U+FFFD so that one odd name cannot stop the
    // whole publication.
    void appendString(std::string_view value) {
        static constexpr char hex[] = "0123456789abcdef";
        out_.push_back('"');
        std::size_t i = 0;
        while (i < value.size()) {
            // Bytes that need no change are copied as one run. Bytes from 0x80 up end the run
            // because they must be decoded before they can be trusted as UTF-8.
            std::size_t run = i;
            while (run < value.size()) {
                const auto c = static_cast<unsigned char>(value[run]);
                if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
                ++run;
            }
            out_.append(value.substr(i, run - i));
            i = run;
            if (i == value.size()) break;
            const auto c = static_cast<unsigned char>(value[i]);
            if (c == '"' || c == '\\') {
                out_.push_back('\\');
                out_.push_back(static_cast<char>(c));
                ++i;
            } else if (c < 0x20) {
                out_.append("\\u00");
                out_.push_back(hex[c >> 4]);
                out_.push_back(hex[c & 0x0f]);
                ++i;
            } else {
                const CodePoint point = decodeUtf8At(value, i);
                out_.append(point.valid ? value.substr(i, point.length) : replacementCharacter);
                i += point.length;
            }
        }
        out_.push_back('"');
    }

    // Held by reference, so the string must outlive the writer, whose destructor still appends to
    // it.
    std::string& out_;
    bool first_ = true;
};

// The shifted copies of the seed make the result depend on order, so equal values swapped between
// two fields normally hash differently. The arithmetic is unsigned, so overflow simply wraps.
void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

template <class T>
void combineOptional(std::size_t& seed, const std::optional<T>& value) {
    // Presence is mixed in as a step of its own, so that an absent value and a present false or
    // empty one feed the seed differently.
    combine(seed, value.has_value());
    if (value) combine(seed, std::hash<T>{}(*value));
}

// The counters and lastSeenMs take part, so two records of one flow taken at different times
// normally hash differently. Equal records must hash equally, so only fields that equality
// compares may be mixed in.
std::size_t hashOf(const SharedFlow& flow) {
    std::size_t seed = 0;
    combine(seed, std::hash<std::uint64_t>{}(flow.id));
    combine(seed, std::hash<std::string>{}(flow.processName));
    combineOptional(seed, flow.signingId);
    combineOptional(seed, flow.teamId);
    combineOptional(seed, flow.signerEvidenceResolved);
    combineOptional(seed, flow.appleSigned);
    combine(seed, std::hash<std::int32_t>{}(flow.pid));
    combineOptional(seed, flow.host);
    combine(seed, std::hash<std::string>{}(flow.ip));
    combine(seed, std::hash<std::uint16_t>{}(flow.port));
    combine(seed, std::hash<std::string>{}(flow.proto));
    combine(seed, std::hash<std::uint64_t>{}(flow.bytesOut));
    combine(seed, std::hash<std::uint64_t>{}(flow.bytesIn));
    combine(seed, std::hash<std::int64_t>{}(flow.lastSeenMs));
    combine(seed, std::hash<std::string>{}(flow.state));
    return seed;
}

}  // namespace

// signerEvidenceResolved is always set here: true when the snapshot has a signing id, false when
// it has none, never absent. Designated initialisers must keep the order in which the members are
// declared.
SharedFlow SharedFlow::from(const nerit::FlowSnapshot& snapshot) {
    return SharedFlow{
        .id = snapshot.flow_id,
        .processName = snapshot.process_name,
        .signingId = snapshot.signing_id,
        .teamId = snapshot.team_id,
        .signerEvidenceResolved = snapshot.signing_id.has_value(),
        .appleSigned = snapshot.apple_signed,
        .pid = snapshot.pid,
        .host = snapshot.remote_host,
        .ip = snapshot.remote_ip,
        .port = snapshot.remote_port,
        .proto = protoText(snapshot.proto),
        .bytesOut = snapshot.bytes_out,
        .bytesIn = snapshot.bytes_in,
        .lastSeenMs = snapshot.last_seen_ms,
        .state = stateText(snapshot.state),
    };
}

// Host "example.org" with port 443 gives "example.org:443"; without a host the address takes its
// place.
std::string SharedFlow::endpointLabel() const { return host.value_or(ip) + ":" + std::to_string(port); }

std::string encodeFlows(const std::vector<SharedFlow>& flows) {
    std::string out;
    // Room for about 320 bytes a record plus the two brackets. It is only an estimate: longer
    // records make the string grow.
    out.reserve(flows.size() * 320 + 2);
    out.push_back('[');
    for (const auto& flow : flows) {
        // The size is 1 only while the opening bracket stands alone, so the first record gets no
        // comma, and an empty list gives [].
        if (out.size() > 1) out.push_back(',');
        // Lives for one pass of the loop: its destructor writes the closing brace, which must come
        // before the next comma or the final bracket.
        ObjectWriter object(out);
        object.integer("id", flow.id);
        object.text("processName", flow.processName);
        object.optionalText("signingId", flow.signingId);
        object.optionalText("teamId", flow.teamId);
        object.optionalBoolean("signerEvidenceResolved", flow.signerEvidenceResolved);
        object.optionalBoolean("appleSigned", flow.appleSigned);
        object.integer("pid", flow.pid);
        object.optionalText("host", flow.host);
        object.text("ip", flow.ip);
        object.integer("port", flow.port);
        object.text("proto", flow.proto);
        object.integer("bytesOut", flow.bytesOut);
        object.integer("bytesIn", flow.bytesIn);
        object.integer("lastSeenMs", flow.lastSeenMs);
        object.text("state", flow.state);
    }
    out.push_back(']');
    return out;
}

}  // namespace brackenfold::shared

std::size_t std::hash<brackenfold::shared::SharedFlow>::operator()(
    const brackenfold::shared::SharedFlow& flow) const noexcept {
    return brackenfold::shared::hashOf(flow);
}
