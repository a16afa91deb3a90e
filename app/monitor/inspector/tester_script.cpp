#include "app/monitor/inspector/tester_script.hpp"

#include <chrono>

namespace brackenfold::app {

TesterRun::TesterRun(std::shared_ptr<platform::dispatch::Queue> queue, bool blocked, Observer observer)
    : queue_(std::move(queue)), blocked_(blocked), observer_(std::move(observer)) {}

TesterRun::~TesterRun() = default;

void TesterRun::stop() { ++generation_; }

void TesterRun::show(TesterAnimation animation) {
    if (observer_) observer_(picture_, animation);
}

void TesterRun::at(int ms, TesterAnimation animation, std::function<void(TesterPicture&)> change) {
    queue_->after(std::chrono::milliseconds(ms), [self = std::weak_ptr<TesterRun*>(self_), run = generation_,
                                                  animation, change = std::move(change)] {
        const auto alive = self.lock();
        if (!alive || (*alive)->generation_ != run) return;
        change((*alive)->picture_);
        (*alive)->show(animation);
    });
}

void TesterRun::replay() {
    ++generation_;
    picture_ = {};
    show({});
    at(250, {}, [](TesterPicture& p) { p.packetOpacity = 1; });
    at(250, {TesterCurve::easeIn, 850}, [](TesterPicture& p) { p.progress = 0.5; });
    if (blocked_) {
        at(1100, {TesterCurve::spring, 250}, [](TesterPicture& p) { p.gateHot = true; });
        at(1100, {TesterCurve::easeOut, 700}, [](TesterPicture& p) { p.ringPulse = true; });
        // Thrown back from the gate, fading as it goes.
        at(1100, {TesterCurve::easeOut, 450}, [](TesterPicture& p) {
            p.progress = 0.44;
            p.packetOpacity = 0;
        });
        at(verdictBlockedMs, {TesterCurve::easeOut, 300}, [](TesterPicture& p) { p.showVerdict = true; });
        return;
    }
    at(1100, {TesterCurve::easeOut, 800}, [](TesterPicture& p) { p.progress = 1; });
    at(1650, {TesterCurve::easeOut, 300}, [](TesterPicture& p) { p.destReached = true; });
    at(verdictAllowedMs, {TesterCurve::easeOut, 200}, [](TesterPicture& p) { p.packetOpacity = 0; });
    at(verdictAllowedMs, {TesterCurve::easeOut, 300}, [](TesterPicture& p) { p.showVerdict = true; });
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
