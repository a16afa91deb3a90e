/*
 * Pins down when consent is asked for again and what the stored bytes look like. The agreed
 * helper, the fixed time agreedAt and the text storedRecord describe matching data, so the tests
 * can compare whole records and whole byte strings. The first test runs prompt through a table of
 * records and required versions, the second checks encode and the round trip, and the third feeds
 * decode altered copies of the stored text.
 */
#include "app/consent/consent_record.hpp"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace brackenfold::app::consent {
namespace {

const QDateTime agreedAt(QDate(2025, 3, 1), QTime(9, 30, 0), QTimeZone::utc());

// Both flags are set, so a record from here is fully consented, and a test clears the one flag it
// wants to study.
ConsentRecord agreed(QString terms, QString privacy) {
    return {std::move(terms), std::move(privacy), agreedAt, "1.0.3", "57", true, true};
}

// The keys stand in sorted order without spaces, exactly as encode writes them, because one test
// compares the bytes. The values match agreed("2", "sha256:0a1b2c3d4e5f"), so a change to that
// helper's constants has to be made here too.
const std::string storedRecord =
    R"({"acceptedAgreements":true,"acceptedAt":"2025-03-01T09:30:00Z","acknowledgedSystemExtension":true,)"
    R"("appBuild":"57","appVersion":"1.0.3","privacyVersion":"sha256:0a1b2c3d4e5f","termsVersion":"2"})";

TEST(ConsentPromptTest, EveryRecordAgainstTheRequiredVersions) {
    ConsentRecord unacknowledged = agreed("2", "3");
    unacknowledged.acknowledgedSystemExtension = false;
    ConsentRecord unaccepted = agreed("2", "3");
    unaccepted.acceptedAgreements = false;

    // The required versions equal the recorded ones in the two flag rows, so only the cleared flag
    // can cause the first-run result.
    const struct {
        const char* name;
        std::optional<ConsentRecord> record;
        ConsentVersions required;
        ConsentPrompt expected;
    } cases[] = {
        {"no record", std::nullopt, {"2", "3"}, ConsentPrompt::firstRun()},
        {"extension not acknowledged", unacknowledged, {"2", "3"}, ConsentPrompt::firstRun()},
        {"agreements not accepted", unaccepted, {"2", "3"}, ConsentPrompt::firstRun()},
        {"both unchanged", agreed("2", "3"), {"2", "3"}, ConsentPrompt::satisfied()},
        {"terms changed", agreed("2", "3"), {"2.1", "3"}, ConsentPrompt::documentsChanged(true, false)},
        {"privacy changed", agreed("2", "3"), {"2", "4"}, ConsentPrompt::documentsChanged(false, true)},
        {"both changed", agreed("2", "3"), {"1", "4"}, ConsentPrompt::documentsChanged(true, true)},
        {"exact text", agreed("2.0", "3"), {"2.00", "3"}, ConsentPrompt::documentsChanged(true, false)},
        {"a missing document", agreed("2", "3"), {"2", "missing"}, ConsentPrompt::documentsChanged(false, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConsentGate::prompt(c.record, c.required), c.expected);
    }
}

TEST(ConsentRecordTest, WritesCompactJsonWithSortedKeys) {
    ConsentRecord record = agreed("2", "sha256:0a1b2c3d4e5f");
    // The extra 750 ms must vanish in the text, and the decoded record must therefore equal one
    // that never had them.
    record.acceptedAt = record.acceptedAt.addMSecs(750);  // storage keeps whole seconds
    EXPECT_EQ(ConsentGate::encode(record), storedRecord);
    EXPECT_EQ(ConsentGate::decode(ConsentGate::encode(record)), agreed("2", "sha256:0a1b2c3d4e5f"));
}

TEST(ConsentRecordTest, ReadsOnlyCompleteWellTypedRecords) {
    // Replaces the first match only. The text in from has to occur in storedRecord: otherwise find
    // returns npos and replace throws std::out_of_range.
    const auto replaced = [](const std::string& from, const std::string& to) {
        std::string text = storedRecord;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const ConsentRecord expected = agreed("2", "sha256:0a1b2c3d4e5f");
    ConsentRecord east = expected;
    // 09:30 at +02:00 is 07:30 UTC, two hours before agreedAt.
    east.acceptedAt = agreedAt.addSecs(-2 * 3600);

    const struct {
        const char* name;
        std::optional<std::string> bytes;
        std::optional<ConsentRecord> expected;
    } cases[] = {
        {"nothing stored", std::nullopt, std::nullopt},
        {"as written", storedRecord, expected},
        {"keys in another order and unknown keys",
         R"({"termsVersion":"2","extra":[1],"privacyVersion":"sha256:0a1b2c3d4e5f","appVersion":"1.0.3",)"
         R"("appBuild":"57","acknowledgedSystemExtension":true,"acceptedAt":"2025-03-01T09:30:00Z",)"
         R"("acceptedAgreements":true})",
         expected},
        {"numeric offset", replaced("09:30:00Z", "09:30:00+02:00"), east},
        {"not JSON", "consent", std::nullopt},
        {"empty", "", std::nullopt},
        {"an array", "[]", std::nullopt},
        {"trailing bytes", storedRecord + "x", std::nullopt},
        {"appBuild missing", replaced(R"("appBuild":"57",)", ""), std::nullopt},
        {"appBuild null", replaced(R"("57")", "null"), std::nullopt},
        {"version as number", replaced(R"("termsVersion":"2")", R"("termsVersion":2)"), std::nullopt},
        {"flag as text", replaced(R"("acceptedAgreements":true)", R"("acceptedAgreements":"true")"), std::nullopt},
        {"acceptedAt as number", replaced(R"("2025-03-01T09:30:00Z")", "1740821400"), std::nullopt},
        {"fractional seconds", replaced("09:30:00Z", "09:30:00.5Z"), std::nullopt},
        {"no zone", replaced("09:30:00Z", "09:30:00"), std::nullopt},
        {"impossible date", replaced("2025-03-01", "2025-02-30"), std::nullopt},
        {"space for T", replaced("01T09", "01 09"), std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the table row in a failure message, since all rows share one assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConsentGate::decode(c.bytes), c.expected);
    }
}

}  // namespace
}  // namespace brackenfold::app::consent
