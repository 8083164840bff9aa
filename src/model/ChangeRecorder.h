// What one user action did to the register image, recorded as it happens,
// and the rules the undo history keeps for such steps: what merges, what is
// no change at all, how a step is put back.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/ConfigDataUnit.h"

// The history keeps this many steps; the oldest goes first.
inline constexpr int kMaxChangeSteps = 1000;
// Changes of one control closer together than this are one gesture (a drag,
// an arrow held down, a turn of the wheel).
inline constexpr std::int64_t kGestureGapMs = 1000;

struct TRegisterChange {
    std::int32_t index = -1;   // element of the image
    std::int32_t subAddress = -1;
    std::vector<std::uint8_t> before, after;   // the map's byte count each
    // What the chip held before and after, as far as the image knew (empty
    // optional: unknown).
    std::optional<std::vector<std::uint8_t>> chipBefore, chipAfter;

    // Whether the chip is known to have kept its bytes through the step: a
    // store that was never sent, or a send of what the chip already held
    // (Take Chip's refresh). Such a register is undone in the image only.
    bool KeptChip() const { return chipBefore && chipAfter && *chipBefore == *chipAfter; }
};

struct TChangeStep {
    std::string name;       // what the user did, as the Edit menu shows it
    std::string mergeKey;   // the control that made it; empty: never merges
    std::int64_t lastChangeMs = 0;
    std::vector<TRegisterChange> changes;   // in the order first changed
    // RESET and REINIT: the step covers the whole image, read back from the
    // chip. Its undo and redo send every register of it whose bytes then
    // differ from the chip's, so what never reached the chip before the
    // reset reaches it now.
    bool wholeImage = false;

    // Whether `later` goes on with the same gesture: the same control, within
    // kGestureGapMs of this step's last change.
    bool Continues(const TChangeStep& later) const;
    // Takes `later` in: a register both changed keeps this step's before and
    // takes later's after (in the image and on the chip); registers only
    // later changed are added at the end.
    void Absorb(const TChangeStep& later);
    // True when every register ends as it began, on the chip too (a drag
    // back to its start).
    bool IsNoChange() const;
    // The before (undo) or after (redo) bytes into the image, no transfer.
    void Store(TConfigDataUnit& image, bool undo) const;
    // After Store: the chip put back to what it held before (undo) or after
    // (redo) the step, each register once in the order the step first
    // changed it, and only the registers whose chip bytes the step changed
    // (or may have: unknown counts as changed). A whole-image step sends
    // instead every register whose image bytes the chip is not known to hold.
    void Send(TConfigDataUnit& image, bool undo) const;
    std::vector<std::int32_t> SubAddresses() const;
};

// A name from the registers a step changed, for actions nobody named:
// "Change 0x08 Master Volume Register", "Change 0x08 and 2 more registers".
std::string DescribeRegisters(const TConfigDataUnit& image, const TChangeStep& step);

// Watches the image while user actions run. Scopes nest (a handler that runs
// another handler); the outermost one's End gives the step. Stores outside
// any scope, and while paused, are not recorded.
class TChangeRecorder final : public IImageObserver {
public:
    explicit TChangeRecorder(TConfigDataUnit& image);
    ~TChangeRecorder();
    TChangeRecorder(const TChangeRecorder&) = delete;
    TChangeRecorder& operator=(const TChangeRecorder&) = delete;

    // sourceName names the step when nothing better does (the control's own
    // name); mergeKey is kept from the outermost scope only.
    void Begin(const std::string& sourceName = {}, const std::string& mergeKey = {});
    // Ends a scope. For the outermost: the step, with the registers whose
    // bytes ended as they began, in the image and as far as known on the
    // chip, left out; nothing when none is left.
    std::optional<TChangeStep> End(std::int64_t nowMs);
    // What the running action does ("Load ROOMCUT.cfg"). The outermost
    // scope's own name stands above all; else the first one a nested scope
    // gives; else the source's; else the registers'.
    void Name(const std::string& name);
    // Forgets what the open scope recorded.
    void Discard();
    // The open scope is a whole-image step (RESET, REINIT): reads from the
    // chip into the image are recorded as changes too.
    void RecordChipReads();
    bool IsRecording() const { return depth > 0 && paused == 0; }

    // Stores inside it are not recorded (undo and redo themselves).
    class TPause {
    public:
        explicit TPause(TChangeRecorder& r) : recorder(r) { ++recorder.paused; }
        ~TPause() { --recorder.paused; }
        TPause(const TPause&) = delete;
        TPause& operator=(const TPause&) = delete;

    private:
        TChangeRecorder& recorder;
    };

    void BeforeStore(std::int32_t index) override;
    void BeforeSend(std::int32_t index) override;
    void BeforeChipStore(std::int32_t index) override;

private:
    void Touch(std::int32_t index);

    TConfigDataUnit& image;
    int depth = 0;
    int paused = 0;
    std::string name;
    int nameRank = 0;   // 3: the outermost scope's own, 2: a nested scope's, 1: the source's
    std::string mergeKey;
    std::vector<TRegisterChange> changes;   // before bytes only, until End
    bool wholeImage = false;
};
