#pragma once

// The connection tester's scripted run: a packet leaves the application,
// reaches the gate, and is thrown back (blocked) or passes on to the
// destination (allowed), then the caption states the verdict. A replay
// abandons the run in progress completely: every step first checks that its
// run is still the current one, so an abandoned run never changes the
// picture again.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::app {

struct TesterPicture {
    // 0 at the application, 0.5 at the gate, 1 at the destination.
    double progress = 0;
    double packetOpacity = 0;
    bool gateHot = false;
    bool destReached = false;
    bool showVerdict = false;
    bool ringPulse = false;

    friend bool operator==(const TesterPicture&, const TesterPicture&) = default;
};

enum class TesterCurve { immediate, easeIn, easeOut, spring };

struct TesterAnimation {
    TesterCurve curve = TesterCurve::immediate;
    int durationMs = 0;

    friend bool operator==(const TesterAnimation&, const TesterAnimation&) = default;
};

// How each value of the picture moves to its present value, set by the
// change that gave it that value: changes made at the same moment never
// retime each other.
struct TesterMotions {
    TesterAnimation progress;
    TesterAnimation packetOpacity;
    TesterAnimation gateHot;
    TesterAnimation destReached;
    TesterAnimation showVerdict;
    TesterAnimation ringPulse;

    friend bool operator==(const TesterMotions&, const TesterMotions&) = default;
};

class TesterRun {
public:
    // Called after every change, with how each value moves.
    using Observer = std::function<void(const TesterPicture&, const TesterMotions&)>;

    static constexpr int verdictBlockedMs = 1600;
    static constexpr int verdictAllowedMs = 1950;

    TesterRun(std::shared_ptr<platform::dispatch::Queue> queue, bool blocked, Observer observer);
    ~TesterRun();
    TesterRun(const TesterRun&) = delete;
    TesterRun& operator=(const TesterRun&) = delete;

    // Puts the picture back to the start at once and starts a fresh run.
    void replay();
    // Abandons the run in progress; the picture stays as it is.
    void stop();
    const TesterPicture& picture() const { return picture_; }
    const TesterMotions& motions() const { return motions_; }

private:
    struct Step {
        TesterPicture& picture;
        TesterMotions& motions;
    };
    void at(int ms, std::function<void(Step)> change);
    void show();

    std::shared_ptr<platform::dispatch::Queue> queue_;
    bool blocked_;
    Observer observer_;
    TesterPicture picture_;
    TesterMotions motions_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<TesterRun*> self_ = std::make_shared<TesterRun*>(this);
};

// The caption: what is attempted until the verdict shows, then the verdict.
std::string testerHeadline(const std::string& appName, const std::string& destination, bool blocked, bool verdict);
// Empty until the verdict shows.
std::string testerDetail(const std::string& appName, const std::string& destination, bool blocked, bool verdict);

}  // namespace brackenfold::app
