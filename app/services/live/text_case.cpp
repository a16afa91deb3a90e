/*
 * Changes the case of UTF-8 text and compares texts under the user's locale. Pure ASCII is
 * converted byte by byte; other text goes through QString and back to UTF-8. The first-character
 * functions work on grapheme clusters, so a letter and its combining marks stay together.
 */
#include "app/services/live/text_case.hpp"

#include <algorithm>

#include <QCollator>
#include <QLocale>
#include <QString>
#include <QTextBoundaryFinder>

namespace brackenfold::app {
namespace {

bool isAscii(std::string_view text) {
    // Without the cast, a signed char would make bytes from 0x80 up negative, and they would pass
    // as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string utf8(const QString& text) { return text.toStdString(); }

// The length, in UTF-16 units, of the first grapheme cluster of `text`.
qsizetype firstCharacterLength(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype next = finder.toNextBoundary();
    // The finder returns -1 when it has no further boundary; the whole text then counts as one
    // character.
    return next < 0 ? text.size() : next;
}

}  // namespace

std::string lowercased(std::string_view text) {
    if (!isAscii(text)) return utf8(qtext(text).toLower());
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string uppercased(std::string_view text) {
    if (!isAscii(text)) return utf8(qtext(text).toUpper());
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string firstCharacterUppercased(std::string_view text) {
    if (text.empty()) return {};
    // The second byte matters: "e" followed by a combining accent starts with an ASCII byte but is
    // one longer character.
    if (isAscii(text.substr(0, 2))) {
        // One ASCII byte followed by ASCII is a whole character.
        return uppercased(text.substr(0, 1)) + std::string(text.substr(1));
    }
    const QString whole = qtext(text);
    const qsizetype length = firstCharacterLength(whole);
    // Upper-casing can lengthen text, "ß" becoming "SS", so the rest is cut from the original by
    // its original length.
    return utf8(whole.left(length).toUpper() + whole.mid(length));
}

std::string firstCharacterOnlyUppercased(std::string_view text) {
    if (text.empty()) return {};
    if (isAscii(text.substr(0, 2))) return uppercased(text.substr(0, 1));
    const QString whole = qtext(text);
    return utf8(whole.left(firstCharacterLength(whole)).toUpper());
}

struct LocalizedOrder::Collator {
    QCollator collator{QLocale()};
};

LocalizedOrder::LocalizedOrder() : collator_(std::make_unique<Collator>()) {
    collator_->collator.setCaseSensitivity(Qt::CaseInsensitive);
}

// Defaulted here, where Collator is complete, because unique_ptr needs the full type to delete it.
LocalizedOrder::~LocalizedOrder() = default;

int LocalizedOrder::compare(std::string_view a, std::string_view b) const {
    return collator_->collator.compare(qtext(a), qtext(b));
}

}  // namespace brackenfold::app
