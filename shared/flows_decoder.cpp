// Reading flows.json. The app reads up to some 10,000 records every 2 s, so
// the document is decoded as it is read, straight into the records, rather
// than through a general JSON tree that costs several times as much.

#include <cstdint>
#include <limits>
#include <type_traits>

#include "shared/json_reader.hpp"
#include "shared/shared_flow.hpp"

namespace brackenfold::shared {
namespace {

enum class Member : std::uint8_t {
    id,
    processName,
    signingId,
    teamId,
    signerEvidenceResolved,
    appleSigned,
    pid,
    host,
    ip,
    port,
    proto,
    bytesOut,
    bytesIn,
    lastSeenMs,
    state,
    unknown,
};

constexpr std::uint32_t bit(Member member) { return std::uint32_t{1} << static_cast<unsigned>(member); }

constexpr std::uint32_t requiredMembers = bit(Member::id) | bit(Member::processName) | bit(Member::pid) |
                                          bit(Member::ip) | bit(Member::port) | bit(Member::proto) |
                                          bit(Member::bytesOut) | bit(Member::bytesIn) |
                                          bit(Member::lastSeenMs) | bit(Member::state);

Member memberNamed(std::string_view name) {
    switch (name.size()) {
        case 2:
            if (name == "id") return Member::id;
            if (name == "ip") return Member::ip;
            break;
        case 3:
            if (name == "pid") return Member::pid;
            break;
        case 4:
            if (name == "host") return Member::host;
            if (name == "port") return Member::port;
            break;
        case 5:
            if (name == "proto") return Member::proto;
            if (name == "state") return Member::state;
            break;
        case 6:
            if (name == "teamId") return Member::teamId;
            break;
        case 7:
            if (name == "bytesIn") return Member::bytesIn;
            break;
        case 8:
            if (name == "bytesOut") return Member::bytesOut;
            break;
        case 9:
            if (name == "signingId") return Member::signingId;
            break;
        case 10:
            if (name == "lastSeenMs") return Member::lastSeenMs;
            break;
        case 11:
            if (name == "processName") return Member::processName;
            if (name == "appleSigned") return Member::appleSigned;
            break;
        case 22:
            if (name == "signerEvidenceResolved") return Member::signerEvidenceResolved;
            break;
        default:
            break;
    }
    return Member::unknown;
}

bool startsNumber(char c) { return c == '-' || (c >= '0' && c <= '9'); }

// The number when it is an integer that T holds; "-0" is zero.
template <class T>
std::optional<T> fitting(JsonReader::Number number) {
    using Kind = JsonReader::Number::Kind;
    switch (number.kind) {
        case Kind::nonNegative:
            if (number.magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
            return static_cast<T>(number.magnitude);
        case Kind::negative:
            if (number.magnitude == 0) return T{0};
            if constexpr (std::is_signed_v<T>) {
                // |min| is max + 1; stepping through max keeps every value in range.
                const auto largest = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1;
                if (number.magnitude > largest) return std::nullopt;
                return static_cast<T>(-static_cast<std::int64_t>(number.magnitude - 1) - 1);
            } else {
                return std::nullopt;
            }
        case Kind::real:
            break;
    }
    return std::nullopt;
}

// One element, read straight into its record. A member may come more than
// once and then its last value counts, as in the general JSON library the
// format was first read with: an earlier value of the wrong type is forgiven
// by a later good one, and a later null takes an optional value away.
class ElementReader {
public:
    ElementReader(JsonReader& reader, SharedFlow& flow) : reader_(reader), flow_(flow) {}

    // False makes the whole document unreadable.
    bool read() {
        if (!reader_.take('{')) return false;
        if (!reader_.take('}')) {
            do {
                std::string_view name;
                if (!reader_.readString(name) || !reader_.take(':')) return false;
                if (!readMember(memberNamed(name))) return false;
            } while (reader_.take(','));
            if (!reader_.take('}')) return false;
        }
        return (present_ & requiredMembers) == requiredMembers && wrongType_ == 0;
    }

private:
    // Each returns false only when the text is not JSON; a value of another
    // type is only noted, since a later member of the same name may mend it.
    bool readMember(Member member) {
        switch (member) {
            case Member::id: return integer(member, flow_.id);
            case Member::processName: return text(member, flow_.processName);
            case Member::signingId: return optionalText(member, flow_.signingId);
            case Member::teamId: return optionalText(member, flow_.teamId);
            case Member::signerEvidenceResolved: return optionalBoolean(member, flow_.signerEvidenceResolved);
            case Member::appleSigned: return optionalBoolean(member, flow_.appleSigned);
            case Member::pid: return integer(member, flow_.pid);
            case Member::host: return optionalText(member, flow_.host);
            case Member::ip: return text(member, flow_.ip);
            case Member::port: return integer(member, flow_.port);
            case Member::proto: return text(member, flow_.proto);
            case Member::bytesOut: return integer(member, flow_.bytesOut);
            case Member::bytesIn: return integer(member, flow_.bytesIn);
            case Member::lastSeenMs: return integer(member, flow_.lastSeenMs);
            case Member::state: return text(member, flow_.state);
            case Member::unknown: return reader_.skipValue();
        }
        return false;
    }

    bool text(Member member, std::string& field) {
        if (reader_.peek() != '"') return mismatch(member);
        std::string_view value;
        if (!reader_.readString(value)) return false;
        field.assign(value);
        return settled(member);
    }

    bool optionalText(Member member, std::optional<std::string>& field) {
        switch (reader_.peek()) {
            case '"': {
                std::string_view value;
                if (!reader_.readString(value)) return false;
                field.emplace(value);
                return settled(member);
            }
            case 'n': return null(member, field);
            default: return mismatch(member);
        }
    }

    bool optionalBoolean(Member member, std::optional<bool>& field) {
        switch (reader_.peek()) {
            case 't':
                if (!reader_.readLiteral("true")) return false;
                field = true;
                return settled(member);
            case 'f':
                if (!reader_.readLiteral("false")) return false;
                field = false;
                return settled(member);
            case 'n': return null(member, field);
            default: return mismatch(member);
        }
    }

    template <class T>
    bool integer(Member member, T& field) {
        if (!startsNumber(reader_.peek())) return mismatch(member);
        JsonReader::Number number;
        if (!reader_.readNumber(number)) return false;
        const std::optional<T> value = fitting<T>(number);
        if (!value) {
            wrongType_ |= bit(member);
            return true;
        }
        field = *value;
        return settled(member);
    }

    template <class T>
    bool null(Member member, std::optional<T>& field) {
        if (!reader_.readLiteral("null")) return false;
        field.reset();
        return settled(member);
    }

    bool settled(Member member) {
        present_ |= bit(member);
        wrongType_ &= ~bit(member);
        return true;
    }

    bool mismatch(Member member) {
        wrongType_ |= bit(member);
        return reader_.skipValue();
    }

    JsonReader& reader_;
    SharedFlow& flow_;
    std::uint32_t present_ = 0;
    std::uint32_t wrongType_ = 0;
};

}  // namespace

// The shortest text a readable record has: every required member with the
// shortest value of its kind, and no white space.
constexpr std::string_view shortestRecord =
    R"({"id":0,"processName":"","pid":0,"ip":"","port":0,"proto":"","bytesOut":0,"bytesIn":0,"lastSeenMs":0,"state":""})";

std::optional<std::vector<SharedFlow>> decodeFlows(std::string_view document) {
    JsonReader reader(document);
    std::vector<SharedFlow> flows;
    if (!reader.take('[')) return std::nullopt;
    // Sized once, for as many records as the document can hold, each with
    // its comma: growing record by record moved every record several times
    // and faulted in fresh pages at each step. Pages never written are never
    // faulted in.
    flows.reserve(document.size() / (shortestRecord.size() + 1) + 1);
    if (!reader.take(']')) {
        do {
            if (!ElementReader(reader, flows.emplace_back()).read()) return std::nullopt;
        } while (reader.take(','));
        if (!reader.take(']')) return std::nullopt;
    }
    if (!reader.atEnd()) return std::nullopt;
    return flows;
}

}  // namespace brackenfold::shared
