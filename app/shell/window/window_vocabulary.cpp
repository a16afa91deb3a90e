/*
 * Turns the window's C++ rules into maps and lists that QML can read. Each method converts its
 * plain arguments to the C++ types, calls the matching function and copies the result into named
 * keys, with enums passed as integers or short words. Integers that arrive from QML are not taken
 * at their word: an unknown section, status or window class is replaced by a usable one. Nothing
 * is stored between calls, and the section table is constant.
 */
#include "app/shell/window/window_vocabulary.hpp"

#include "app/shell/window/app_section.hpp"
#include "app/shell/window/enforcement_card.hpp"
#include "app/shell/window/filter_control_look.hpp"
#include "app/shell/window/firewall_bridge.hpp"
#include "app/shell/window/window_layout.hpp"

namespace brackenfold::app {

namespace {

// Passes the length along, since a string_view need not end in a null character.
QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// The sidebar's label and symbol per section; only History's label differs
// from its raw value. The screens where the user makes or reads decisions
// (the live monitor, the rules, the review queue) warn while the rules are
// saved but not yet where the filter reads them.
struct SectionLook {
    AppSection section;
    const char* label;
    const char* symbol;
    bool showsNotEnforced;
};

// sections() returns the rows in this order. layout() takes a position in allSections instead, so
// the two orders must agree for a caller that uses a list position as the section number.
constexpr SectionLook sectionLooks[] = {
    {AppSection::report, "Report", "chart.bar.doc.horizontal", false},
    {AppSection::monitor, "Monitor", "waveform.path.ecg", true},
    {AppSection::map, "Map", "globe.americas", false},
    {AppSection::rules, "Rules", "slider.horizontal.3", true},
    {AppSection::alerts, "Alerts", "bell", true},
    {AppSection::history, "Connection history", "clock.arrow.circlepath", false},
    {AppSection::settings, "Settings", "gearshape", false},
};

const char* kindName(FilterControlLook::Kind kind) {
    switch (kind) {
        case FilterControlLook::Kind::enableButton:
            return "enable";
        case FilterControlLook::Kind::pill:
            return "pill";
        case FilterControlLook::Kind::failure:
            return "failure";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler can warn when a new kind is not handled.
    return "pill";
}

const char* actionName(FilterControlLook::Action action) {
    switch (action) {
        case FilterControlLook::Action::none:
            return "none";
        case FilterControlLook::Action::enable:
            return "enable";
        case FilterControlLook::Action::disable:
            return "disable";
    }
    // A value outside the enumerators offers no action.
    return "none";
}

}  // namespace

QVariantList WindowVocabulary::sections() {
    QVariantList list;
    for (const SectionLook& look : sectionLooks) {
        list.append(QVariantMap{{"raw", text(rawValue(look.section))},
                                {"label", QString::fromUtf8(look.label)},
                                {"symbol", QString::fromUtf8(look.symbol)},
                                {"showsNotEnforced", look.showsNotEnforced}});
    }
    return list;
}

// The app:: is needed: inside the class the bare name finds this method, which would call itself.
// The same goes for app::enforcement below.
int WindowVocabulary::initialSection() { return static_cast<int>(app::initialSection()); }

QVariantMap WindowVocabulary::layout(qreal windowWidth, int section) {
    // Both ends are tested before the index is used, so -1 or a number past the last section gives
    // Monitor's layout and never reads outside the array.
    const auto known = section >= 0 && section < static_cast<int>(allSections.size());
    const WindowLayout layout =
        windowLayout(windowWidth, known ? allSections[static_cast<std::size_t>(section)] : AppSection::monitor);
    return {{"windowClass", static_cast<int>(layout.windowClass)},
            {"sidebarWidth", layout.sidebarWidth},
            {"inspectorInline", layout.inspectorInline},
            {"contentWidth", layout.contentWidth},
            {"contentClass", static_cast<int>(layout.contentClass)},
            {"showsInspectorButton", layout.showsInspectorButton},
            {"showsSearch", layout.showsSearch}};
}

QVariantMap WindowVocabulary::filterControl(int status, const QString& message, int windowClass) {
    FirewallController::Status value;
    // Clamped into the known statuses, so -1 becomes 0 and a number past Demonstration becomes
    // Demonstration. The cast relies on FirewallStatusObject and Status::Case numbering the
    // statuses alike.
    value.kind = static_cast<FirewallController::Status::Case>(
        std::clamp(status, 0, static_cast<int>(FirewallStatusObject::Demonstration)));
    value.message = message.toStdString();
    // A window class that brackenfoldSizeFromRaw does not recognise counts as regular.
    const FilterControlLook look =
        filterControlLook(value, brackenfoldSizeFromRaw(windowClass).value_or(BrackenfoldSize::regular));
    // The keys are what QML reads, so renaming one breaks its bindings without a compile error.
    // textColour is not part of the look; it is worked out here from the look's colour.
    return {{"kind", QString::fromUtf8(kindName(look.kind))},
            {"text", QString::fromStdString(look.text)},
            {"colour", QString::fromStdString(look.colour)},
            {"textColour", QString::fromStdString(pillTextColour(look.colour))},
            {"background", QString::fromStdString(look.background)},
            {"dot", look.dot},
            {"action", QString::fromUtf8(actionName(look.action))},
            {"tooltip", QString::fromStdString(look.tooltip)},
            {"messageCap", look.messageCap}};
}

QVariantMap WindowVocabulary::enforcement(bool extensionSynced, bool rulesFileRejected, int ruleCount,
                                          bool filterEnabled) {
    // The braces fill the argument by position. The first two values are both bool, so exchanging
    // them would compile and give the wrong sentence.
    const Enforcement card = app::enforcement({extensionSynced, rulesFileRejected, ruleCount, filterEnabled});
    return {{"detail", QString::fromStdString(card.detail)}, {"tint", QString::fromStdString(card.tint)}};
}

}  // namespace brackenfold::app
