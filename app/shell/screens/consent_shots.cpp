// The consent screen's renderings: first run in a full window, a changed
// privacy policy, a build without a document, the reader on the privacy
// policy, and the card in the main window's smallest size, where its middle
// scrolls between a header and a footer that stay in view. The screen
// covers the whole main window, so a sweep shows it at each of the window's
// sizes.

#include <QDateTime>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimeZone>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

#include "app/consent/consent_model.hpp"
#include "app/services/diagnostics/log_capture.hpp"
#include "app/shell/screens/screen_checks.hpp"
#include "app/shell/screens/shot_areas.hpp"
#include "platform/bundle/fixed_bundle_info.hpp"
#include "platform/defaults/memory_defaults.hpp"
#include "platform/paths/temporary_location.hpp"

// Draws the consent screen in its different states and checks what was drawn, gathering complaints
// as a list of texts. A state comes from a ConsentFixture, which lays out a small bundle on disk,
// may store an earlier agreement, and builds a ConsentModel over both; the view receives that
// model as a property. The checks look items up by name and turn a condition into an empty string
// or a complaint, with agreementChecks shared by the shots that show the card. The first-run
// fixture has to be built before the changed-policy one, which takes the current terms version
// from its model; several later shots use it again.
Q_IMPORT_QML_PLUGIN(Brackenfold_ConsentPlugin)

namespace brackenfold::app::screens {

namespace {

using consent::ConsentModel;

// Every kind of block the reader draws, each with its edge: heading levels,
// inline styles, nested and numbered items, a quote, code that looks like
// markup, a rule.
const char* const everyBlock = R"(# Privacy Policy

Version: 3

Effective date: 1 March 2025

## What is kept

Plain text with *emphasis*, **strong words**, a `code span` and a [link](https://example.invalid) that opens nothing. <b>Tags</b> & entities stay as written.

### Where it lives

- Rules, in /var/lib/brackenfold
  - a copy in your own folder
    - and one more level in
- The connection history, at most 30 days

1. First numbered item
10) Tenth, with a wider marker

#### Level four

> A quoted remark, which wraps onto a second line when the column is narrow enough to need it.

```
sudo scripts/uninstall --purge   # *not* emphasis, [not] a link
  indented line kept
```

---

The end.
)";

// The shipped documents, copied into a bundle of the fixture's own; a
// privacy policy of the fixture's own when given, none when `withPrivacy` is
// false, which is a build that lacks it.
class ConsentFixture final : public QObject {
public:
    // Works in a fixed order: documents on disk, then the bundle that points at them, then the
    // stored record, and the model last, so that the model finds everything in place from its
    // first read. A null storedRecord leaves the defaults without an agreement, which is the
    // first-run state.
    ConsentFixture(bool withPrivacy, std::optional<std::string> storedRecord, QObject* owner,
                   const char* privacyText = nullptr)
        : QObject(owner) {
        const auto legal = resources_.root() / "legal";
        std::filesystem::create_directories(legal);
        const std::filesystem::path shipped = std::filesystem::path(BRACKENFOLD_SOURCE_DIR) / "legal";
        // copy_file throws when the source is missing or the target exists. The terms are copied
        // whatever the arguments say, so only the privacy policy can be absent.
        std::filesystem::copy_file(shipped / "TERMS.md", legal / "TERMS.md");
        if (privacyText) {
            // The given text wins over withPrivacy. The stream is a temporary, so it is flushed
            // and closed at the end of this statement, before the model below can read the file.
            std::ofstream(legal / "PRIVACY.md") << privacyText;
        } else if (withPrivacy) {
            std::filesystem::copy_file(shipped / "PRIVACY.md", legal / "PRIVACY.md");
        }
        bundle_ = std::make_unique<platform::bundle::FixedBundleInfo>(platform::bundle::FixedBundleInfo::Values{
            .shortVersion = "0.1.0", .buildVersion = "1", .resourceRoot = resources_.root()});
        // Set before the model is made, under the key the model itself names, so an old agreement
        // is there from the start and does not arrive as a later change.
        if (storedRecord) defaults_.set(ConsentModel::recordKey(), *storedRecord);
        model_ = new ConsentModel({.bundle = bundle_.get(), .defaults = &defaults_, .clock = clock_, .log = &log_.log()},
                                  this);
    }

    ConsentModel* model() const { return model_; }

private:
    // Declared first and therefore destroyed last of the members, after bundle_, which was given a
    // path into this folder.
    platform::paths::TemporaryLocation resources_;
    std::unique_ptr<platform::bundle::FixedBundleInfo> bundle_;
    // Kept in memory and separate for each fixture, so an agreement stored for one shot cannot
    // turn up in another.
    platform::defaults::MemoryDefaults defaults_;
    // Stands at the harness's fixed time and is not advanced here, so anything dated by it comes
    // out the same on each run.
    std::shared_ptr<nerit::flow::ManualClock> clock_ =
        std::make_shared<nerit::flow::ManualClock>(nerit::flow::from_unix_ms(fixedNowMs));
    testing::LogCapture log_;
    // Owned through its Qt parent, this fixture, and not by the pointer.
    ConsentModel* model_ = nullptr;
};

// An agreement to the shipped terms and to an older privacy policy.
std::string agreementBeforeThePrivacyPolicyChanged(const ConsentModel& current) {
    // Only the privacy version differs from what the model requires: the terms version is read
    // from the model itself, so a new edition of the terms does not turn this into a record with
    // two outdated documents. The date lies 86,400,000 ms, exactly one day, before the fixed time.
    return consent::ConsentGate::encode({current.required().terms, QStringLiteral("0.9"),
                                         QDateTime::fromMSecsSinceEpoch(fixedNowMs - 86'400'000, QTimeZone::utc()),
                                         QStringLiteral("0.1.0"), QStringLiteral("1"), true, true});
}

// An empty string means the condition held. The lists built from these results keep the empty
// entries, so their length is not the number of failures.
QString mustBe(bool holds, const QString& otherwise) { return holds ? QString() : otherwise; }

// The item's box in the window, or an empty one when it is not shown.
QRectF sceneBox(QQuickItem* root, const QString& name) {
    // Mapped to the scene so that items at different depths can be compared with the window
    // directly. An item that is not found gives an empty rectangle, which callers have to tell
    // apart from a real box.
    QQuickItem* item = findNamed(root, name);
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

// The root must already be in a window, since its size is read before anything else is tested.
QString insideWindow(QQuickItem* root, const QString& name) {
    const QRectF box = sceneBox(root, name);
    const QRectF window(QPointF(0, 0), root->window()->size());
    // Tested before the position, because an empty box says nothing about where the item should
    // be. An item with no width or no height is reported here too.
    if (box.isEmpty()) return name + QStringLiteral(" is not shown");
    // Half a unit of slack on each side absorbs fractional layout. In a window 726 high, a footer
    // ending at 726.4 passes and one ending at 726.6 fails.
    return mustBe(window.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box), name + QStringLiteral(" is not inside the window"));
}

// The conditions hold at any window size, as they test limits and states and no exact positions;
// that is what lets the sweeps use them too. With documentsPresent false and ticked left at its
// default, Agree must be dimmed, the checkbox disabled and the warning row present.
QStringList agreementChecks(const QImage& image, QQuickItem* root, bool documentsPresent, bool ticked = false) {
    QQuickItem* agree = findNamed(root, QStringLiteral("agreeButton"));
    QQuickItem* tick = findNamed(root, QStringLiteral("acknowledgeExtension"));
    // The list below reads both items without a further test, so a missing one has to end the
    // checks here.
    if (!agree || !tick) return {QStringLiteral("no Agree button or no checkbox")};
    const QRectF card = sceneBox(root, QStringLiteral("gateCard"));
    // Opacity is compared almost exactly, so a button caught halfway through a fade would fail;
    // the shots pass animated as false. The warning must exist exactly when documents are missing,
    // hence the comparison of its presence with documentsPresent by inequality. The last entry
    // samples a point two units in from the root's top left corner, which works only while the
    // card leaves that corner free: at 720 wide, a card of 620 leaves 100 to share between the
    // sides.
    return {
        ticked ? mustBe(agree->isEnabled() && qFuzzyCompare(agree->opacity(), 1.0), QStringLiteral("Agree is dimmed"))
               : mustBe(!agree->isEnabled() && qFuzzyCompare(agree->opacity(), 0.45), QStringLiteral("Agree is not dimmed")),
        mustBe(tick->isEnabled() == documentsPresent, QStringLiteral("the checkboxes are in the wrong state")),
        mustBe((findNamed(root, QStringLiteral("missingWarning")) != nullptr) != documentsPresent,
               QStringLiteral("the warning row is in the wrong state")),
        mustBe(card.width() <= 620.5 && card.height() <= 640.5, QStringLiteral("the card is larger than 620 by 640")),
        insideWindow(root, QStringLiteral("consentHeader")),
        insideWindow(root, QStringLiteral("consentFooter")),
        probe(image, root, {2, 2}, token("desk"), QStringLiteral("the desk around the card")),
    };
}

}  // namespace

// The fixtures are handed to owner and not deleted here, so the models the views were given
// outlive this function. A complaint does not stop the run; the remaining shots are still taken.
QStringList renderConsentShots(Renderer& renderer, const QString& look, QObject* owner) {
    QStringList failures;
    const QString module = QStringLiteral("Brackenfold.Consent");
    const QString view = QStringLiteral("ConsentView");
    // Stored as a plain QObject pointer, which is the type a QML property can take without knowing
    // ConsentModel.
    const auto consent = [](const ConsentFixture* fixture) { return QVariant::fromValue<QObject*>(fixture->model()); };
    // Empty on purpose: no text on these screens is excused for being cut to one line.
    const QSet<QString> oneLineTexts;

    const auto* firstRun = new ConsentFixture(true, std::nullopt, owner);
    const Probes firstRunChecks = [](const QImage& image, QQuickItem* root) {
        QStringList found = agreementChecks(image, root, true);
        found << mustBe(findNamed(root, QStringLiteral("reasonLine")) != nullptr, QStringLiteral("no reason line"));
        return found;
    };
    // The same checks go in twice, once for the picture at 1180 by 726 and once for the window
    // sizes of the sweep.
    failures << renderer.renderFilling({QStringLiteral("consent-first-run-%1.png").arg(look), module, view,
                                        {{"consent", consent(firstRun)}, {"animated", false}}, QSize(1180, 726),
                                        oneLineTexts, firstRunChecks, {}, firstRunChecks});

    const auto* changed = new ConsentFixture(true, agreementBeforeThePrivacyPolicyChanged(*firstRun->model()), owner);
    const Probes changedChecks = [](const QImage& image, QQuickItem* root) {
        QStringList found = agreementChecks(image, root, true);
        QQuickItem* reason = findNamed(root, QStringLiteral("reasonLine"));
        // Only the start of the sentence is compared, so what follows it may be reworded. A
        // missing line fails the first condition and its text is never read.
        found << mustBe(reason && reason->property("text").toString().startsWith(
                                      QStringLiteral("The Privacy Policy has changed since you last agreed.")),
                        QStringLiteral("the reason line does not name the privacy policy"));
        return found;
    };
    failures << renderer.renderFilling({QStringLiteral("consent-privacy-changed-%1.png").arg(look), module, view,
                                        {{"consent", consent(changed)}, {"animated", false}}, QSize(1180, 726),
                                        oneLineTexts, changedChecks, {}, changedChecks});

    const auto* missing = new ConsentFixture(false, std::nullopt, owner);
    // The fourth argument replaces the shipped policy, so this text is stored as PRIVACY.md and
    // the view opens it like the real one.
    const auto* everyKind = new ConsentFixture(true, std::nullopt, owner, everyBlock);
    const Probes missingChecks = [](const QImage& image, QQuickItem* root) {
        QStringList found = agreementChecks(image, root, false);
        QQuickItem* link = findNamed(root, QStringLiteral("link.privacy"));
        // Searched from the privacy link and not from the root, so that a version line elsewhere
        // on the screen cannot answer for this one.
        QQuickItem* version = link ? findNamed(link, QStringLiteral("versionLine")) : nullptr;
        found << mustBe(version && version->property("text") == QStringLiteral("Not included in this build") &&
                            version->property("color").value<QColor>() == token("coral"),
                        QStringLiteral("the missing document's link row does not say so in coral"));
        return found;
    };
    failures << renderer.renderFilling(
        {QStringLiteral("consent-missing-document-%1.png").arg(look), module, view,
         {{"consent", consent(missing)}, {"animated", false}, {"startsAtAcknowledgements", true}}, QSize(1180, 726),
         oneLineTexts, missingChecks, {}, missingChecks});

    failures << renderer.render(
        {QStringLiteral("consent-reader-privacy-%1.png").arg(look), module, view,
         {{"consent", consent(firstRun)}, {"reading", QStringLiteral("privacy")}, {"animated", false}},
         QSize(1180, 726), oneLineTexts,
         [](const QImage&, QQuickItem* root) {
             // These checks read the shipped policy, so they also depend on its content: it has to
             // keep at least one heading, one list item and one code block, or this shot fails
             // without any change to the reader.
             QQuickItem* column = findNamed(root, QStringLiteral("documentColumn"));
             QQuickItem* reader = findNamed(root, QStringLiteral("reader"));
             if (!column || !reader) return QStringList{QStringLiteral("the reader is not shown")};
             return QStringList{
                 mustBe(column->width() <= 680.5 && column->width() >= 679.5,
                        QStringLiteral("the text column is %1 wide, not 680").arg(column->width())),
                 mustBe(reader->width() <= 820.5, QStringLiteral("the reader is wider than 820")),
                 mustBe(findNamed(column, QStringLiteral("heading")) && findNamed(column, QStringLiteral("listItem")) &&
                            findNamed(column, QStringLiteral("code")),
                        QStringLiteral("the reader lacks a heading, a bullet or a code block")),
                 mustBe(findNamed(root, QStringLiteral("gateCard")) == nullptr,
                        QStringLiteral("the agreement card shows behind the reader")),
                 insideWindow(root, QStringLiteral("storageNote")),
             };
         }});
    // The reader across the window's sizes: its toolbar may cut its texts to
    // one line, but its column never grows past 680 and its note stays.
    const QSet<QString> readerToolbar{QStringLiteral("readerTitle"), QStringLiteral("readerVersion"),
                                      QStringLiteral("storageNote")};
    // Tests only the upper limit of the column, because the sweep includes windows too narrow for
    // 680; the exact width is checked in the 1180 by 726 shot.
    const Probes readerEverywhere = [](const QImage&, QQuickItem* root) {
        QQuickItem* column = findNamed(root, QStringLiteral("documentColumn"));
        if (!column) return QStringList{QStringLiteral("the reader is not shown")};
        return QStringList{mustBe(column->width() <= 680.5, QStringLiteral("the text column is wider than 680")),
                           insideWindow(root, QStringLiteral("storageNote")),
                           insideWindow(root, QStringLiteral("backButton"))};
    };
    // Both entries are opened as "privacy"; the fixture decides which text that is, and the name
    // here only goes into the picture's file name.
    const std::pair<const char*, const ConsentFixture*> documents[] = {{"privacy", firstRun}, {"every-block", everyKind}};
    for (const auto& [name, fixture] : documents) {
        // These entries have no size and no checks of a single picture, so without a sweep there
        // is nothing for them to draw.
        if (!renderer.sweeps()) continue;
        failures << renderer.renderFilling(
            {QStringLiteral("consent-reader-%1-%2.png").arg(QString::fromLatin1(name), look), module, view,
             {{"consent", consent(fixture)}, {"reading", QStringLiteral("privacy")}, {"animated", false}}, {},
             readerToolbar, {}, {}, readerEverywhere});
    }

    failures << renderer.render(
        {QStringLiteral("consent-reader-every-block-%1.png").arg(look), module, view,
         {{"consent", consent(everyKind)}, {"reading", QStringLiteral("privacy")}, {"animated", false}},
         QSize(1180, 726), oneLineTexts,
         [](const QImage&, QQuickItem* root) {
             QQuickItem* column = findNamed(root, QStringLiteral("documentColumn"));
             if (!column) return QStringList{QStringLiteral("the reader is not shown")};
             QStringList found;
             // One name for each kind of block in everyBlock. A kind added to that text needs its
             // name here as well, or its absence goes unnoticed.
             for (const char* kind : {"heading", "paragraph", "listItem", "quote", "code", "rule"})
                 found << mustBe(findNamed(column, QString::fromLatin1(kind)) != nullptr,
                                 QStringLiteral("no %1 block").arg(QString::fromLatin1(kind)));
             return found;
         }});

    // Wrapped in a lambda because a probe is called with just the image and the root, and a
    // function's default argument is not filled in through such a call.
    const Probes untickedChecks = [](const QImage& image, QQuickItem* root) { return agreementChecks(image, root, true); };
    failures << renderer.renderFilling(
        {QStringLiteral("consent-first-run-acknowledgements-%1.png").arg(look), module, view,
         {{"consent", consent(firstRun)}, {"animated", false}, {"startsAtAcknowledgements", true}}, QSize(1180, 726),
         oneLineTexts, untickedChecks, {}, untickedChecks});

    const Probes tickedChecks = [](const QImage& image, QQuickItem* root) {
        return agreementChecks(image, root, true, true);
    };
    // The ticks are set as properties of the view. The model is the same first-run one and none of
    // its methods is called for this, so the later shots can go on using it.
    failures << renderer.renderFilling(
        {QStringLiteral("consent-ticked-%1.png").arg(look), module, view,
         {{"consent", consent(firstRun)}, {"animated", false}, {"startsAtAcknowledgements", true},
          {"acknowledgedExtension", true}, {"acceptedAgreements", true}},
         QSize(1180, 726), oneLineTexts, tickedChecks, {}, tickedChecks});

    // In the smallest window the toolbar's texts may be cut to one line, but
    // the storage note stays and the column narrows with the panel.
    failures << renderer.render(
        {QStringLiteral("consent-reader-720x460-%1.png").arg(look), module, view,
         {{"consent", consent(firstRun)}, {"reading", QStringLiteral("privacy")}, {"animated", false}},
         QSize(720, 460),
         {QStringLiteral("readerTitle"), QStringLiteral("readerVersion"), QStringLiteral("storageNote")},
         [](const QImage&, QQuickItem* root) {
             QQuickItem* column = findNamed(root, QStringLiteral("documentColumn"));
             // The text's content height is compared with its own height: only content taller than
             // the item leaves something to scroll.
             QQuickItem* text = findNamed(root, QStringLiteral("readerText"));
             if (!column || !text) return QStringList{QStringLiteral("the reader is not shown")};
             return QStringList{
                 insideWindow(root, QStringLiteral("storageNote")),
                 insideWindow(root, QStringLiteral("backButton")),
                 mustBe(column->width() < 680 && text->property("contentHeight").toReal() > text->height(),
                        QStringLiteral("the column does not narrow or the text does not scroll")),
             };
         }});

    failures << renderer.render(
        {QStringLiteral("consent-720x460-%1.png").arg(look), module, view,
         {{"consent", consent(firstRun)}, {"animated", false}}, QSize(720, 460), oneLineTexts,
         [](const QImage& image, QQuickItem* root) {
             // At 460 high the card's limit of 640 no longer tests much; what counts here is that
             // the header and the footer both lie inside the window.
             QStringList found = agreementChecks(image, root, true);
             auto* middle = findNamed(root, QStringLiteral("consentMiddle"));
             // The extra unit keeps rounding from passing as scrolling: content of 300.6 in a
             // height of 300 does not count.
             found << mustBe(middle && middle->property("contentHeight").toReal() > middle->height() + 1,
                             QStringLiteral("the card's middle does not scroll"));
             return found;
         }});
    return failures;
}

}  // namespace brackenfold::app::screens
