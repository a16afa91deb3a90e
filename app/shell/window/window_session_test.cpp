/*
 * Checks which participants WindowSession calls for each window event, and in what order. Recorder
 * supplies the participants: consent and resolved are set beforehand as the answers they give, and
 * the calls are appended to one list. Each case starts a new session, fires one event and compares
 * the whole list, so an extra, missing or reordered call fails.
 */
#include "app/shell/window/window_session.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brackenfold::app {
namespace {

// Records every call the window makes, in order.
struct Recorder {
    bool consent = false;
    // Reading this is not logged, so an event that stops at the unresolved state leaves an empty
    // list.
    bool resolved = false;
    std::vector<std::string> calls;

    // The lambdas fill WindowParticipants by position. The two consent setters have the same type,
    // so swapping them would still compile. All of them hold a pointer to this recorder, which
    // must outlive the session.
    WindowParticipants participants() {
        return {
            [this] {
                // Logged as well as answered, so the lists show each reading:
                // consentPresentationChanged asks once for the flags and again for the tour, but
                // the second time only if the state is resolved.
                calls.push_back("consent?");
                return consent;
            },
            [this](bool given) { calls.push_back(std::string("firewall.consent=") + (given ? "1" : "0")); },
            [this](bool given) { calls.push_back(std::string("proxy.consent=") + (given ? "1" : "0")); },
            [this] { calls.push_back("refreshState"); },
            [this] { return resolved; },
            [this] { calls.push_back("tour"); },
        };
    }
};

using Calls = std::vector<std::string>;

TEST(WindowSessionTest, HandlersRunInTheirOrder) {
    struct Case {
        const char* why;
        bool consent;
        bool resolved;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*event)(WindowSession&);
        Calls expected;
    };
    const Case cases[] = {
        {"appear without consent: flags false, the state is still read", false, false,
         [](WindowSession& s) { s.appeared(); },
         {"consent?", "firewall.consent=0", "proxy.consent=0", "refreshState"}},
        {"appear with consent", true, false, [](WindowSession& s) { s.appeared(); },
         {"consent?", "firewall.consent=1", "proxy.consent=1", "refreshState"}},
        {"consent given: flags, refresh, then the tour once the state is known", true, true,
         [](WindowSession& s) { s.consentPresentationChanged(); },
         {"consent?", "firewall.consent=1", "proxy.consent=1", "refreshState", "consent?", "tour"}},
        {"consent still pending: no refresh, no tour", false, true,
         [](WindowSession& s) { s.consentPresentationChanged(); },
         {"consent?", "firewall.consent=0", "proxy.consent=0", "consent?"}},
        {"consent given before the state is known: no tour yet", true, false,
         [](WindowSession& s) { s.consentPresentationChanged(); },
         {"consent?", "firewall.consent=1", "proxy.consent=1", "refreshState"}},
        {"state resolved with consent: the tour", true, true, [](WindowSession& s) { s.stateResolvedPublished(); },
         {"consent?", "tour"}},
        {"state not resolved: the tour check reads nothing else", true, false,
         [](WindowSession& s) { s.stateResolvedPublished(); }, {}},
        {"state resolved without consent: no tour", false, true,
         [](WindowSession& s) { s.stateResolvedPublished(); }, {"consent?"}},
    };
    for (const Case& c : cases) {
        // Declared before the session, so it is destroyed after it.
        Recorder recorder;
        recorder.consent = c.consent;
        recorder.resolved = c.resolved;
        WindowSession session(recorder.participants());
        c.event(session);
        EXPECT_EQ(recorder.calls, c.expected) << c.why;
    }
}

}  // namespace
}  // namespace brackenfold::app
