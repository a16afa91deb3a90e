/*
 * Plays the tester's animation as a list of timed steps on a queue and words its caption. A replay
 * resets the picture and schedules all its steps at once, each delay counted from the replay and
 * not from the step before. Each step edits the picture and its motions in place, then reports
 * both to the observer.
 */
#include "app/monitor/inspector/tester_script.hpp"

#include <chrono>

namespace brackenfold::app {

TesterRun::TesterRun(std::shared_ptr<platform::dispatch::Queue> queue, bool blocked, Observer observer)
    : queue_(std::move(queue)), blocked_(blocked), observer_(std::move(observer)) {}

TesterRun::~TesterRun() = default;

// Queued steps are not removed; they carry the old number and do nothing when they fall due.
void TesterRun::stop() { ++generation_; }

void TesterRun::show() {
    if (observer_) observer_(picture_, motions_);
}

// Captures the current generation, so replay must raise the number before it schedules anything.
void TesterRun::at(int ms, std::function<void(Step)> change) {
    queue_->after(std::chrono::milliseconds(ms),
                  [self = std::weak_ptr<TesterRun*>(self_), run = generation_, change = std::move(change)] {
                      // The weak pointer expires with the run that owns self_, so a step left in
                      // the queue never touches a destroyed run.
                      const auto alive = self.lock();
                      if (!alive || (*alive)->generation_ != run) return;
                      change({(*alive)->picture_, (*alive)->motions_});
                      (*alive)->show();
                  });
}

void TesterRun::replay() {
    ++generation_;
    // Back to the start at once: no value moves there.
    picture_ = {};
    motions_ = {};
    show();
    at(250, [](Step s) {
        // The dot shows at once at the application, then travels to the gate.
        s.motions.packetOpacity = {};
        s.picture.packetOpacity = 1;
        // Starting at 250 and lasting 850 ms, the dot reaches the gate at 1100, just when the next
        // step begins.
        s.motions.progress = {TesterCurve::easeIn, 850};
        s.picture.progress = 0.5;
    });
    if (blocked_) {
        at(1100, [](Step s) {
            s.motions.gateHot = {TesterCurve::spring, 250};
            s.picture.gateHot = true;
            s.motions.ringPulse = {TesterCurve::easeOut, 700};
            s.picture.ringPulse = true;
            // Thrown back from the gate, fading as it goes.
            s.motions.progress = {TesterCurve::easeOut, 450};
            s.picture.progress = 0.44;
            s.motions.packetOpacity = {TesterCurve::easeOut, 450};
            s.picture.packetOpacity = 0;
        });
        // The throw back ends at 1100 + 450 = 1550, so the verdict follows 50 ms after it.
        at(verdictBlockedMs, [](Step s) {
            s.motions.showVerdict = {TesterCurve::easeOut, 300};
            s.picture.showVerdict = true;
        });
        return;
    }
    at(1100, [](Step s) {
        s.motions.progress = {TesterCurve::easeOut, 800};
        s.picture.progress = 1;
    });
    // The destination lights up while the dot is still moving: the dot arrives at 1100 + 800 =
    // 1900, and the verdict follows at 1950.
    at(1650, [](Step s) {
        s.motions.destReached = {TesterCurve::easeOut, 300};
        s.picture.destReached = true;
    });
    at(verdictAllowedMs, [](Step s) {
        s.motions.packetOpacity = {TesterCurve::easeOut, 200};
        s.picture.packetOpacity = 0;
        s.motions.showVerdict = {TesterCurve::easeOut, 300};
        s.picture.showVerdict = true;
    });
}

std::string testerHeadline(const std::string& appName, const std::string& destination, bool blocked, bool verdict) {
    if (!verdict) return appName + " tries to reach " + destination + "\xE2\x80\xA6";
    if (blocked) return "Blocked \xE2\x80\x94 " + appName + " never reaches " + destination + ".";
    return "Allowed \xE2\x80\x94 " + appName + " reaches " + destination + ".";
}

std::string testerDetail(const std::string& appName, const std::string& destination, bool blocked, bool verdict) {
    if (!verdict) return {};
    if (blocked) {
        return "This shows what your rule does. Whenever " + appName + " tries to reach " + destination +
               ", Brackenfold blocks it before it leaves your computer.";
    }
    return "This shows what your rule does. " + appName + " is allowed to reach " + destination + ".";
}

}  // namespace brackenfold::app
