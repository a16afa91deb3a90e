/*
 * Turns table text into pairs of key and entry. parse_rows cuts the text into lines and drops
 * blanks and comments; parse_row splits a line into fields and either fills an Entry or gives the
 * line up. Fields are views into the text until they are copied into the key and the entry, so the
 * result does not need the text to outlive it.
 */
#include "core/catalog/rows.hpp"

#include <array>
#include <cstddef>

#include "core/catalog/ascii_case.hpp"
#include "core/flow/text.hpp"

namespace nerit::catalog {
namespace {

using flow::trim_white_space;

struct CategoryToken {
    std::string_view token;
    Category category;
};

constexpr std::array<CategoryToken, 11> category_tokens{{
    {"system", Category::System},
    {"browser", Category::Browser},
    {"communication", Category::Communication},
    {"productivity", Category::Productivity},
    {"developer", Category::DeveloperTools},
    {"media", Category::Media},
    {"ai", Category::Ai},
    {"security", Category::SecurityPrivacy},
    {"cloud", Category::CloudInfrastructure},
    {"cdn", Category::ContentDelivery},
    {"telemetry", Category::Telemetry},
}};

// Splits at commas into at most `count` fields; the last keeps the rest of the
// line, commas included, since only the description may contain them.
std::vector<std::string_view> split_fields(std::string_view line, std::size_t count) {
    std::vector<std::string_view> fields;
    // Stops one short of the count, so the remainder stays whole: with a count of 3, "a,b,c,d"
    // gives "a", "b" and "c,d". Too few commas give fewer fields, which parse_row refuses.
    while (fields.size() + 1 < count) {
        const std::size_t comma = line.find(',');
        if (comma == std::string_view::npos) break;
        fields.push_back(line.substr(0, comma));
        line.remove_prefix(comma + 1);
    }
    fields.push_back(line);
    return fields;
}

// Keywords must match in exact lower case, but the team identifier may be in either case and is
// stored upper case. "team:" with nothing after it is malformed.
std::optional<ExpectedSigner> parse_expects(std::string_view field) {
    constexpr std::string_view team_prefix = "team:";
    field = trim_white_space(field);
    if (field == "unattested") return expected_signer::Unattested{};
    if (field == "apple-platform") return expected_signer::ApplePlatform{};
    if (field.starts_with(team_prefix)) {
        const std::string_view team = trim_white_space(field.substr(team_prefix.size()));
        if (!team.empty()) return expected_signer::Team{to_upper_ascii(team)};
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, Entry>> parse_row(std::string_view line, bool has_expects) {
    // The first four fields are the same in both layouts. Only the application layout has a signer
    // at index 4, which is why the description is taken from the back.
    const std::vector<std::string_view> fields = split_fields(line, has_expects ? 6 : 5);
    if (fields.size() < (has_expects ? 6u : 5u)) return std::nullopt;

    Entry entry;
    if (has_expects) {
        auto expects = parse_expects(fields[4]);
        if (!expects) return std::nullopt;
        entry.expects = std::move(*expects);
    }
    const auto category = category_from_token(trim_white_space(fields[3]));
    if (!category) return std::nullopt;
    entry.category = *category;

    std::string key = to_lower_ascii(trim_white_space(fields[0]));
    entry.display_name = trim_white_space(fields[1]);
    // Vendor and description may be empty; a key or display name may not.
    if (key.empty() || entry.display_name.empty()) return std::nullopt;
    entry.vendor = trim_white_space(fields[2]);
    entry.description = trim_white_space(fields.back());
    return std::pair{std::move(key), std::move(entry)};
}

}  // namespace

std::optional<Category> category_from_token(std::string_view token) {
    for (const auto& [text, category] : category_tokens) {
        if (text == token) return category;
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, Entry>> parse_rows(std::string_view text, bool has_expects) {
    std::vector<std::pair<std::string, Entry>> rows;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // Without the npos case, newline + 1 would wrap to 0, nothing would be removed and the
        // loop would not end on an unterminated last line.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);

        line = trim_white_space(line);
        if (line.empty() || line.starts_with('#')) continue;
        if (auto row = parse_row(line, has_expects)) rows.push_back(std::move(*row));
    }
    return rows;
}

}  // namespace nerit::catalog
