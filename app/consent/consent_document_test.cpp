#include "app/consent/consent_document.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "app/consent/markdown_doc.hpp"
#include "platform/bundle/fixed_bundle_info.hpp"
#include "platform/paths/temporary_location.hpp"

namespace brackenfold::app::consent {
namespace {

using Kind = ConsentDocumentKind;

std::string lines(int count, const std::string& line) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + "\n";
    return text;
}

struct MetadataCase {
    std::string text;
    std::optional<QString> version;
    std::optional<QString> effectiveDate;
};

TEST(ConsentMetadataTest, FindsVersionAndEffectiveDate) {
    const MetadataCase cases[] = {
        {"# Beta Terms of Use\n\nVersion: 2.1\nEffective date: 1 March 2025\n", "2.1", "1 March 2025"},
        {"VERSION: 3", "3", std::nullopt},
        {"Version : 3", "3", std::nullopt},
        {"**Version:** 3", "3", std::nullopt},
        {"> **Version:** 2.1", "2.1", std::nullopt},
        {"- _Effective date_: 1 March 2025", std::nullopt, "1 March 2025"},
        {"## Last updated: 2025-02-01", std::nullopt, "2025-02-01"},
        {"Updated: 2025-01-05", std::nullopt, "2025-01-05"},
        {"Effective: soon", std::nullopt, "soon"},
        {"Effective_date: x", std::nullopt, std::nullopt},
        {"Version: 2_0", "20", std::nullopt},
        {"Version: 2-0", "2-0", std::nullopt},
        {"Version: 2.1: beta", "2.1: beta", std::nullopt},
        {"Version:\nVersion: 4\nVersion: 5", "4", std::nullopt},
        {"Version: 1\r\nUpdated: today\r\n", "1", "today"},
        {"\tVersion:\u00A07\u00A0", "7", std::nullopt},
        {"# Beta Terms of Use", std::nullopt, std::nullopt},
        {lines(39, "") + "Version: 39", "39", std::nullopt},
        {lines(40, "") + "Version: 40", std::nullopt, std::nullopt},
        {lines(39, "text") + "Updated: x\nVersion: late", std::nullopt, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto found = ConsentDocument::parseMetadata(QString::fromStdString(c.text));
        EXPECT_EQ(found.version, c.version);
        EXPECT_EQ(found.effectiveDate, c.effectiveDate);
    }
}

struct BytesCase {
    const char* name;
    std::optional<std::string> bytes;
    QString version;
    std::optional<QString> effectiveDate;
    bool isMissing;
};

TEST(ConsentDocumentTest, VersionFromBytes) {
    const BytesCase cases[] = {
        {"content version of abc", "abc", "sha256:ba7816bf8f01", std::nullopt, false},
        {"trailing line feed is content", "abc\n", "sha256:edeaaff3f177", std::nullopt, false},
        {"explicit version wins", "# T\nVersion: 7\n", "7", std::nullopt, false},
        {"date alone keeps the content version", "Updated: today", "", "today", false},
        {"byte-order mark is content", "\xEF\xBB\xBF" "abc", "", std::nullopt, false},
        {"missing file", std::nullopt, "missing", std::nullopt, true},
        {"empty", "", "missing", std::nullopt, true},
        {"only white space", " \n\t\r\n \n", "missing", std::nullopt, true},
        {"invalid byte", "Version: 1\n\xFF", "missing", std::nullopt, true},
        {"overlong encoding", "Version: 1\n\xC0\xAF", "missing", std::nullopt, true},
        {"encoded surrogate", "Version: 1\n\xED\xA0\x80", "missing", std::nullopt, true},
        {"cut-short sequence", "Version: 1\n\xE2\x82", "missing", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = ConsentDocument::fromBytes(Kind::privacy, c.bytes);
        EXPECT_EQ(document.isMissing, c.isMissing);
        EXPECT_EQ(document.effectiveDate, c.effectiveDate);
        if (c.isMissing) {
            EXPECT_EQ(document, ConsentDocument::missing(Kind::privacy));
            continue;
        }
        EXPECT_EQ(document.markdown.toUtf8().toStdString(), *c.bytes);
        if (c.version.isEmpty()) {
            EXPECT_TRUE(document.version.startsWith("sha256:"));
            EXPECT_EQ(document.version, ConsentDocument::contentVersion(document.markdown));
        } else {
            EXPECT_EQ(document.version, c.version);
        }
    }
}

TEST(ConsentDocumentTest, ContentVersionFollowsEveryByteUnlessAVersionIsNamed) {
    EXPECT_NE(ConsentDocument::fromBytes(Kind::terms, "a b").version,
              ConsentDocument::fromBytes(Kind::terms, "a  b").version);
    EXPECT_NE(ConsentDocument::fromBytes(Kind::terms, "a").version,
              ConsentDocument::fromBytes(Kind::terms, "a\n").version);
    EXPECT_EQ(ConsentDocument::fromBytes(Kind::terms, "Version: 2\nold").version,
              ConsentDocument::fromBytes(Kind::terms, "Version: 2\nnew\n").version);
}

TEST(ConsentDocumentTest, MissingDocumentExplainsItself) {
    const auto terms = ConsentDocument::missing(Kind::terms);
    EXPECT_EQ(terms.markdown,
              "# Beta Terms of Use unavailable\n\nThis copy of Brackenfold does not contain the beta terms of use "
              "document it is asking you to accept.\n\nThat is a packaging fault in this build, not something you "
              "can fix. Please do not accept terms you cannot read. Quit Brackenfold and report this build as "
              "broken.");
    EXPECT_EQ(terms.version, "missing");
    EXPECT_FALSE(terms.effectiveDate);
    EXPECT_TRUE(terms.isMissing);
    EXPECT_TRUE(ConsentDocument::missing(Kind::privacy).markdown.startsWith("# Privacy Policy unavailable\n\n"));
}

TEST(ConsentDocumentTest, LoadsBothKindsFromTheLegalFolder) {
    platform::paths::TemporaryLocation temporary;
    const auto legal = temporary.root() / "legal";
    std::filesystem::create_directories(legal);
    std::ofstream(legal / "TERMS.md") << "# Terms\nVersion: 5\n";
    std::filesystem::create_directory(legal / "PRIVACY.md");  // not a regular file

    const platform::bundle::FixedBundleInfo bundle({.resourceRoot = temporary.root()});
    const auto documents = loadConsentDocuments(bundle);
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents.at(Kind::terms).version, "5");
    EXPECT_EQ(documents.at(Kind::privacy), ConsentDocument::missing(Kind::privacy));
    EXPECT_EQ(ConsentVersions::of(documents), (ConsentVersions{"5", "missing"}));
}

// Packagers install documents as links (file-level stow, profile trees,
// deduplication): the app's own read-only files are read through them. A
// FIFO in a document's place is refused without waiting for a writer.
TEST(ConsentDocumentTest, ADocumentInstalledAsALinkIsRead) {
    platform::paths::TemporaryLocation temporary;
    const auto store = temporary.root() / "store";
    const auto legal = temporary.root() / "legal";
    std::filesystem::create_directories(store);
    std::filesystem::create_directories(legal);
    std::ofstream(store / "TERMS.md") << "# Terms\nVersion: 7\n";
    std::filesystem::create_symlink(store / "TERMS.md", legal / "TERMS.md");
    ASSERT_EQ(::mkfifo((legal / "PRIVACY.md").c_str(), 0600), 0);

    const platform::bundle::FixedBundleInfo bundle({.resourceRoot = temporary.root()});
    const auto documents = loadConsentDocuments(bundle);
    EXPECT_FALSE(documents.at(Kind::terms).isMissing);
    EXPECT_EQ(documents.at(Kind::terms).version, "7");
    EXPECT_EQ(documents.at(Kind::privacy), ConsentDocument::missing(Kind::privacy));
}

TEST(ConsentDocumentTest, ShippedDocumentsNameVersionAndDateAndStayInTheDialect) {
    const platform::bundle::FixedBundleInfo bundle({.resourceRoot = BRACKENFOLD_SOURCE_DIR});
    for (const auto& [kind, document] : loadConsentDocuments(bundle)) {
        SCOPED_TRACE(rawValue(kind).toStdString());
        ASSERT_FALSE(document.isMissing);
        EXPECT_FALSE(document.version.startsWith("sha256:"));
        EXPECT_TRUE(document.effectiveDate);
        EXPECT_FALSE(document.markdown.startsWith(QChar(0xFEFF)));
        const auto blocks = MarkdownDoc::parse(document.markdown);
        ASSERT_FALSE(blocks.isEmpty());
        EXPECT_EQ(blocks.front(), MarkdownBlock::heading(1, title(kind)));
        // Addresses are written as text: nothing the reader could open.
        EXPECT_FALSE(document.markdown.contains("](")) << "a link";
        EXPECT_FALSE(document.markdown.contains("http")) << "an address a reader might open";
    }
}

TEST(ConsentDocumentTest, TheAppFindsBothDocumentsAmongItsResources) {
    for (const auto& [kind, document] : loadConsentDocuments(platform::bundle::mainBundle())) {
        SCOPED_TRACE(rawValue(kind).toStdString());
        EXPECT_FALSE(document.isMissing);
        EXPECT_FALSE(document.version.startsWith("sha256:"));
    }
}

}  // namespace
}  // namespace brackenfold::app::consent
