// A soak of the whole application on the simulated board: a long random
// sequence of user actions over every visible control, menu item and modal
// question, with adapter faults mixed in, and a set of invariants checked
// after each action. A seed fixes the sequence; a recorded action list
// replays without the seed, so a failing sequence can be cut down.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One action, described by what it touches rather than by the random state
// that chose it, so that any sub-list of a recording still replays.
struct TSoakAction {
    enum class Kind { Click, Slide, Step, Combo, Text, Item, Menu, Pointer, Close, PollTick, Fault };
    Kind kind = Kind::Click;
    std::string target;       // path of the control: window objectName, then child names
    std::int64_t value = 0;   // position, index or what the kind needs
    std::uint64_t seed = 0;   // text, cells and modal answers of this action

    // One line: "<kind> <value> <seed> <target>"; Parse reads it back.
    std::string Describe() const;
    static std::optional<TSoakAction> Parse(const std::string& line);
};

struct TSoakFailure {
    long action = 0;     // index within its episode (from 0)
    std::string check;   // which invariant
    std::string detail;
};

struct TSoakReport {
    long actions = 0;
    long faults = 0;   // Simulation-menu faults injected
    std::vector<TSoakFailure> failures;
    // The actions of each failing episode up to and including the failing
    // one (an episode is one application run; a failure ends it); of a very
    // long episode, the last 20,000 or more.
    std::vector<std::vector<TSoakAction>> failingEpisodes;
};

class TSoakSession;

// Runs inside a QApplication. Every run gets its own sandbox: HOME, the XDG
// directories, TMPDIR and PATH point into it, and the application directory
// lies inside it, so a file written anywhere else is a failure.
class TSoak {
public:
    TSoak();
    ~TSoak();

    // Generated actions from seed; progress, when set, hears every so often.
    TSoakReport Run(std::uint64_t seed, long actions,
                    const std::function<void(long done, long failures)>& progress = {});
    // A recorded list, in one application run; stops at the first failure.
    TSoakReport Replay(const std::vector<TSoakAction>& actions);
    // Cuts a failing list down to a short one that still fails the same
    // check (delta debugging over whole actions); empty when it does not
    // fail on replay.
    std::vector<TSoakAction> CutDown(const std::vector<TSoakAction>& actions, const std::string& check,
                                     int maxTrials = 400);

private:
    std::unique_ptr<TSoakSession> NewSession();
    struct Sandbox;
    std::unique_ptr<Sandbox> sandbox;
};
