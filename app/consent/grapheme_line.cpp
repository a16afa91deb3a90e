/*
 * Splits text into grapheme clusters and answers questions about them by index, so a marker with a
 * combining mark attached does not match the bare marker. The clusters are views into the caller's
 * text, which must outlive the GraphemeLine; text and trimmed return strings of their own.
 */
#include "app/consent/grapheme_line.hpp"

#include <optional>

#include <QChar>
#include <QTextBoundaryFinder>

namespace brackenfold::app::consent {

namespace {

// The single code point a cluster consists of, or none when it holds more.
std::optional<char32_t> soleCodePoint(QStringView cluster) {
    // One UTF-16 unit or one valid surrogate pair is a single code point. A space plus a combining
    // accent is two units but no pair, so it yields none and counts as neither whitespace nor
    // numeric.
    if (cluster.size() == 1 && !cluster.front().isSurrogate()) return cluster.front().unicode();
    if (cluster.size() == 2 && QChar::isHighSurrogate(cluster[0].unicode()) &&
        QChar::isLowSurrogate(cluster[1].unicode()))
        return QChar::surrogateToUcs4(cluster[0], cluster[1]);
    return std::nullopt;
}

}  // namespace

GraphemeLine::GraphemeLine(QStringView text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), static_cast<int>(text.size()));
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start) clusters_.append(text.sliced(start, end - start));
        start = end;
    }
}

// An index outside the line gives false, which lets callers scan or look ahead past the end
// without a size check. isWhitespace and isNumeric have no such guard.
bool GraphemeLine::is(qsizetype index, QStringView character) const {
    return index >= 0 && index < size() && clusters_.at(index) == character;
}

bool GraphemeLine::startsWith(QStringView characters) const {
    // The prefix is split too, so the comparison goes cluster by cluster and never ends inside
    // one.
    const GraphemeLine wanted(characters);
    if (wanted.size() > size()) return false;
    for (qsizetype i = 0; i < wanted.size(); ++i)
        if (clusters_.at(i) != wanted.at(i)) return false;
    return true;
}

bool GraphemeLine::isWhitespace(qsizetype index) const {
    const auto point = soleCodePoint(clusters_.at(index));
    return point && (*point == U'\t' || QChar::category(*point) == QChar::Separator_Space);
}

bool GraphemeLine::isNumeric(qsizetype index) const {
    const auto point = soleCodePoint(clusters_.at(index));
    return point && QChar::isNumber(*point);
}

QString GraphemeLine::text(qsizetype from, qsizetype to) const {
    QString joined;
    for (qsizetype i = from; i < to; ++i) joined += clusters_.at(i);
    return joined;
}

QString GraphemeLine::trimmed(qsizetype from) const {
    qsizetype to = size();
    while (from < to && isWhitespace(from)) ++from;
    while (to > from && isWhitespace(to - 1)) --to;
    return text(from, to);
}

QString trimWhitespace(QStringView text) { return GraphemeLine(text).trimmed(); }

}  // namespace brackenfold::app::consent
