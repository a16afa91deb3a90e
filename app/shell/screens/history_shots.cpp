// The history screen over history databases written for the shot at the
// fixed time: 1,250 connections scrolled to the load-older button, at a
// regular width and at 600 wide; an empty database; none at all; and a
// damaged one. Reads run at once on the rendering thread, so each shot shows
// the model's answer and never the loading spinner.

#include <QQuickItem>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>

#include <QMetaObject>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/records/history/history_fixture.hpp"
#include "app/records/history/history_model.hpp"
#include "app/records/history/history_test_support.hpp"
#include "app/shell/screens/screen_checks.hpp"
#include "app/shell/screens/shot_areas.hpp"
#include "core/history/history.hpp"
#include "platform/paths/temporary_location.hpp"

// Refers to the statically linked QML plugin by name; without this the linker could drop its
// registration and the import of Brackenfold.History would fail.
Q_IMPORT_QML_PLUGIN(Brackenfold_HistoryPlugin)

namespace brackenfold::app::screens {
namespace {

namespace fs = std::filesystem;

const QString historyModule = QStringLiteral("Brackenfold.History");

// A country for each documentation address the fixture uses.
std::optional<Country> fixtureCountry(std::string_view address) {
    // Name and flag are both looked up from the one code, so the three fields of a Country cannot
    // disagree.
    const auto country = [](const char* iso) {
        return std::optional<Country>(Country{iso, Geo::regionName(iso), Geo::flag(iso)});
    };
    if (address.starts_with("93.")) return country("US");
    if (address.starts_with("2001:db8::")) return country("DE");
    if (address.starts_with("203.")) return country("NL");
    if (address.starts_with("198.")) return country("FR");
    return std::nullopt;
}

// A model over its own directory, which `write` fills before the shot.
class HistoryShotFixture {
public:
    // Makes the directory but no database file. The "missing" case below depends on this: its
    // fixture is constructed and then left alone.
    HistoryShotFixture() { fs::create_directories(directory_); }

    // Uses the history library's own file name, so that what a test writes here is the file a
    // reader of directory_ looks for.
    fs::path database() const { return directory_ / std::string(nerit::history::file_name); }

    // Reads run at once unless `held` keeps them until it runs them.
    HistoryModel* model(QObject* owner, std::shared_ptr<testing::HeldDispatcher> held = nullptr) {
        // Each call builds a new model and hands it to owner, so shots over one database share no
        // loaded rows. The reader works on this fixture's directory, so the fixture has to outlive
        // the shots made from it.
        return new HistoryModel(
            HistoryModel::Services{
                .read = historyReaderAt(directory_),
                .countryOf = fixtureCountry,
                .dispatcher = held ? std::move(held) : std::make_shared<testing::HeldDispatcher>(true),
                .nowMs = [] { return fixedNowMs; },
                .databasePath = database().string(),
                .log = nullptr,
                .retention = nerit::history_retention_policy(),
            },
            owner);
    }

private:
    // Must stay declared before directory_, whose initialiser calls root() on it; members are
    // initialised in the order of declaration.
    platform::paths::TemporaryLocation temporary_;
    fs::path directory_ = temporary_.root() / "history";
};

// Gives an empty string when the check passes, so a list of these results can have entries without
// any failure in it. An item without a text property reads as empty text and fails with the
// mismatch message.
QString textOf(QQuickItem* root, const QString& name, const QString& expected) {
    QQuickItem* item = findNamed(root, name);
    if (!item) return name + QStringLiteral(": not shown");
    const QString text = item->property("text").toString();
    return text == expected ? QString() : QStringLiteral("%1 reads \"%2\", not \"%3\"").arg(name, text, expected);
}

// Asks only whether findNamed finds the item; its text and size are not looked at.
QString present(QQuickItem* root, const QString& name) {
    return findNamed(root, name) ? QString() : name + QStringLiteral(": not shown");
}

// The reverse of present: finding nothing is the pass.
QString absent(QQuickItem* root, const QString& name) {
    return findNamed(root, name) ? name + QStringLiteral(" shown where it must not be") : QString();
}

// Runs as a shot's prepare step, once the screen exists. The method is called by name because the
// list is known here only as a QQuickItem. Without a list it does nothing and leaves the complaint
// to the probes.
void scrollToEnd(QQuickItem* root) {
    if (QQuickItem* list = findNamed(root, QStringLiteral("historyList"))) {
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
    }
}

}  // namespace

// The window's section that shows the history.
constexpr int historySection = 5;

// Renders every history picture for one look and returns what the probes found. The look is part
// of each file name, so runs with different looks do not overwrite each other's pictures.
QStringList renderHistoryShots(Renderer& renderer, const QString& look, QObject* owner) {
    QStringList failures;
    // Names, ids and endpoints can be longer than their columns, so shortened text in these items
    // is accepted.
    const QSet<QString> mayBeCut{QStringLiteral("historyName"), QStringLiteral("historySigningId"),
                                 QStringLiteral("historyEndpoint"), QStringLiteral("historyUpdated")};
    // Stored as a plain QObject pointer, the form in which a QML property can take the model
    // whatever its class.
    const auto screen = [](HistoryModel* model) { return QVariantMap{{"model", QVariant::fromValue<QObject*>(model)}}; };

    HistoryShotFixture full;
    testing::writeHistoryFixture(full.database(), testing::historyFixtureRows(1250, fixedNowMs), fixedNowMs);
    // Both widths read the same 1,250 rows, written once above, but each gets its own model and so
    // starts from the first page.
    for (const int width : {900, 600}) {
        const Shot shot{
            QStringLiteral("history-1250-%1-%2.png").arg(width).arg(look),
            historyModule,
            QStringLiteral("HistoryScreen"),
            screen(full.model(owner)),
            QSize(width, 700),
            mayBeCut,
            [width](const QImage&, QQuickItem* root) {
                // The button's text checks two numbers at once: 300 rows loaded so far, and 1,250
                // counted in the database. It is reached only because scrollToEnd ran first.
                QStringList found{
                    textOf(root, QStringLiteral("historyLoadOlder"),
                           QStringLiteral("Load older \u2014 showing 300 of 1,250")),
                    present(root, QStringLiteral("historyBlocked")),
                    present(root, QStringLiteral("historyTile")),
                    present(root, QStringLiteral("statConnections")),
                    present(root, QStringLiteral("historyRetention")),
                    present(root, QStringLiteral("range.All")),
                };
                // The limit of 620 lies between the two widths: at 600 the flag and the sent total
                // must be gone, at 900 both must be there.
                if (width < 620) {
                    found << absent(root, QStringLiteral("historyFlag")) << absent(root, QStringLiteral("statSent"));
                } else {
                    found << present(root, QStringLiteral("historyFlag")) << present(root, QStringLiteral("statSent"));
                }
                return found;
            },
            scrollToEnd,
        };
        // Only the 900 wide shot belongs to a window section; the 600 wide one renders the screen
        // by itself.
        failures << (width == 900 ? renderer.renderScreen(historySection, shot) : renderer.render(shot));
    }

    // Older rows on their way: the button says so with a progress mark.
    {
        // Made without the argument true, so reads wait in its queue until runAll is called, which
        // lets the picture catch a read in progress.
        auto held = std::make_shared<testing::HeldDispatcher>();
        failures << renderer.render({
            QStringLiteral("history-loading-older-%1.png").arg(look),
            historyModule,
            QStringLiteral("HistoryScreen"),
            screen(full.model(owner, held)),
            QSize(900, 700),
            mayBeCut,
            [](const QImage&, QQuickItem* root) -> QStringList {
                QStringList found{textOf(root, QStringLiteral("historyLoadOlder"), QStringLiteral("Loading\u2026"))};
                QQuickItem* mark = findNamed(root, QStringLiteral("historyLoadingOlder"));
                QQuickItem* button = findNamed(root, QStringLiteral("historyLoadOlder"));
                // Stops here when either item is missing, since the geometry below uses both.
                if (!mark || !button) return found << QStringLiteral("no progress mark while older rows load");
                // Converted to the button's own coordinates, so that 0 and the button's width are
                // its edges.
                const QRectF box = mark->mapRectToItem(button, QRectF(0, 0, mark->width(), mark->height()));
                // In a button 200 wide, a mark 16 wide starting at 190 ends at 206 and fails; one
                // squeezed to 12 wide fails wherever it stands.
                if (box.width() < 14 || box.left() < 0 || box.right() > button->width())
                    found << QStringLiteral("the progress mark is not whole inside its button");
                return found;
            },
            [held](QQuickItem* root) {
                // The order matters. Running the queue delivers the first page, without which
                // there is no list to scroll or button to press. The click then queues the next
                // read, and as nothing runs the queue again the button stays at "Loading" for the
                // picture.
                held->runAll();
                scrollToEnd(root);
                QMetaObject::invokeMethod(findNamed(root, QStringLiteral("historyLoadOlder")), "clicked");
            },
        });
    }

    // Reads failing after rows were listed: the rows stay, the failure and
    // the age of the last good read are said.
    {
        // Has a database of its own because the prepare step destroys it; the shots above share
        // theirs.
        HistoryShotFixture failing;
        testing::writeHistoryFixture(failing.database(), testing::historyFixtureRows(40, fixedNowMs), fixedNowMs);
        // Kept in a variable because the prepare step must poll the very model the screen shows.
        HistoryModel* model = failing.model(owner);
        failures << renderer.renderScreen(historySection, {
            QStringLiteral("history-read-failing-%1.png").arg(look),
            historyModule,
            QStringLiteral("HistoryScreen"),
            screen(model),
            QSize(900, 700),
            mayBeCut,
            [](const QImage&, QQuickItem* root) {
                return QStringList{present(root, QStringLiteral("historyList")),
                                   present(root, QStringLiteral("historyReadFailed"))};
            },
            [database = failing.database(), model](QQuickItem*) {
                { std::ofstream(database, std::ios::trunc) << std::string(4096, 'z'); }
                // The temporary stream is already closed, so all 4,096 bytes are on disk. The
                // dispatcher runs reads at once, so the failure reaches the model before the
                // picture is taken, while the 40 rows read earlier are still listed.
                model->poll();
            },
        });
    }

    // Three ways to have no rows: a valid database holding none, a directory without the file, and
    // a file that is not a database.
    HistoryShotFixture empty;
    testing::writeHistoryFixture(empty.database(), {}, fixedNowMs);
    HistoryShotFixture missing;
    HistoryShotFixture damaged;
    { std::ofstream(damaged.database()) << std::string(4096, 'z'); }
    // Points at a fixture declared above without owning it; those fixtures live until the function
    // returns.
    struct Case {
        const char* name;
        HistoryShotFixture* fixture;
        QString title;
    };
    // Each cause has a title of its own, so a model that took a damaged file for an absent one
    // would fail here.
    const Case cases[] = {
        {"empty", &empty, QStringLiteral("No connections match")},
        {"missing", &missing, QStringLiteral("No connection history yet")},
        {"damaged", &damaged, QStringLiteral("Connection history couldn\u2019t be read")},
    };
    for (const auto& c : cases) {
        failures << renderer.renderScreen(historySection, {
            QStringLiteral("history-%1-%2.png").arg(QString::fromLatin1(c.name), look),
            historyModule,
            QStringLiteral("HistoryScreen"),
            screen(c.fixture->model(owner)),
            QSize(900, 600),
            mayBeCut,
            [title = c.title](const QImage&, QQuickItem* root) {
                // The same item serves all three states, so the title alone tells them apart; the
                // statistics must be gone in each.
                QQuickItem* state = findNamed(root, QStringLiteral("historyEmpty"));
                if (!state) return QStringList{QStringLiteral("no empty state")};
                const QString shown = state->property("title").toString();
                return QStringList{shown == title ? QString()
                                                  : QStringLiteral("the empty state says \"%1\"").arg(shown),
                                   absent(root, QStringLiteral("statConnections"))};
            },
        });
    }
    return failures;
}

}  // namespace brackenfold::app::screens
