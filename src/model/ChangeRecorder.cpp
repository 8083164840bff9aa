/*
 * Records which registers a user action changes and makes of them a step that can be undone and
 * redone. The recorder is the image's observer: Touch keeps a register's bytes at the first notice
 * of a change, and End reads the bytes it finished with. Calls run Begin, stores on the image,
 * End; nested pairs move only the depth counter. A step is put back by Store and then Send, in
 * that order, since Send compares the chip with what Store left in the image.
 */
#include "model/ChangeRecorder.h"

#include <algorithm>

#include "core/Conversions.h"

namespace {

std::vector<std::uint8_t> BytesOf(const TConfigDataUnit& image, std::int32_t index) {
    const std::uint8_t* bytes = image.GetBytesAt(index);
    return {bytes, bytes + image.GetByteCount(index)};
}

std::optional<std::vector<std::uint8_t>> ChipBytesOf(const TConfigDataUnit& image, std::int32_t index) {
    const std::uint8_t* bytes = image.ChipBytesAt(index);
    if (bytes == nullptr) return std::nullopt;
    return std::vector<std::uint8_t>(bytes, bytes + image.GetByteCount(index));
}

}   // namespace

// An empty key matches nothing, not even another empty one. A gap of 1000 ms still merges, 1001
// does not, and a time that runs backwards starts a new step.
bool TChangeStep::Continues(const TChangeStep& later) const {
    return !mergeKey.empty() && mergeKey == later.mergeKey && later.lastChangeMs >= lastChangeMs &&
           later.lastChangeMs - lastChangeMs <= kGestureGapMs;
}

void TChangeStep::Absorb(const TChangeStep& later) {
    for (const TRegisterChange& c : later.changes) {
        auto same = std::find_if(changes.begin(), changes.end(),
                                 [&](const TRegisterChange& mine) { return mine.index == c.index; });
        // A change 10 to 12 followed by 12 to 15 becomes 10 to 15. If the later one goes back to
        // 10, the entry stays with equal ends, which IsNoChange recognises.
        if (same != changes.end()) {
            same->after = c.after;
            same->chipAfter = c.chipAfter;
        } else
            changes.push_back(c);
    }
    name = later.name;   // the name shows where the gesture ended
    lastChangeMs = later.lastChangeMs;
}

bool TChangeStep::IsNoChange() const {
    return std::all_of(changes.begin(), changes.end(),
                       [](const TRegisterChange& c) { return c.before == c.after && c.chipBefore == c.chipAfter; });
}

void TChangeStep::Store(TConfigDataUnit& image, bool undo) const {
    for (const TRegisterChange& c : changes) {
        const std::vector<std::uint8_t>& bytes = undo ? c.before : c.after;
        // SetBytesAt reads the map's byte count: never past the bytes kept.
        if (bytes.size() >= image.GetByteCount(c.index)) image.SetBytesAt(c.index, bytes.data());
    }
}

void TChangeStep::Send(TConfigDataUnit& image, bool undo) const {
    for (const TRegisterChange& c : changes) {
        const std::uint32_t count = image.GetByteCount(c.index);
        // The image already holds the bytes wanted, so a register the chip is known to match needs
        // no transfer; null means unknown and is sent.
        if (wholeImage) {
            const std::uint8_t* chip = image.ChipBytesAt(c.index);
            if (chip == nullptr || !std::equal(chip, chip + count, image.GetBytesAt(c.index)))
                image.SendRegisterAt(c.index);
            continue;
        }
        if (c.KeptChip()) continue;
        // The chip's own bytes of then, which may differ from the image's (a
        // store of the time that never reached it); unknown: the image's.
        const auto& chip = undo ? c.chipBefore : c.chipAfter;
        // The size is tested first because the comparison reads count bytes from chip.
        if (chip && chip->size() >= count &&
            !std::equal(chip->begin(), chip->begin() + count, image.GetBytesAt(c.index)))
            image.SendBytes(c.subAddress, chip->data(), chip->size());
        else
            image.SendRegisterAt(c.index);
    }
}

std::vector<std::int32_t> TChangeStep::SubAddresses() const {
    std::vector<std::int32_t> subAddresses;
    for (const TRegisterChange& c : changes) subAddresses.push_back(c.subAddress);
    return subAddresses;
}

std::string DescribeRegisters(const TConfigDataUnit& image, const TChangeStep& step) {
    if (step.changes.empty()) return "No change";
    const TRegisterChange& first = step.changes.front();
    std::string text = "Change 0x" + TwoHexDigits(static_cast<std::uint8_t>(first.subAddress & 0xFF));
    if (step.changes.size() > 1) return text + " and " + std::to_string(step.changes.size() - 1) + " more registers";
    std::string name = image.GetNameAt(first.index);
    // For a name of nothing but "!" and blanks the search gives npos, and erase then empties it.
    name.erase(0, name.find_first_not_of("! "));
    return name.empty() ? text : text + " " + name;
}

// The image keeps a pointer to this recorder until the destructor takes it back, so the image must
// outlive the recorder.
TChangeRecorder::TChangeRecorder(TConfigDataUnit& i) : image(i) { image.SetObserver(this); }

TChangeRecorder::~TChangeRecorder() { image.SetObserver(nullptr); }

void TChangeRecorder::Begin(const std::string& sourceName, const std::string& key) {
    // A nested Begin only counts; clearing here would lose what the outer scope has recorded so
    // far.
    if (depth++ > 0) return;
    changes.clear();
    wholeImage = false;
    name = sourceName;
    nameRank = sourceName.empty() ? 0 : 1;
    mergeKey = key;
}

void TChangeRecorder::Name(const std::string& text) {
    if (depth == 0 || text.empty()) return;
    const int rank = depth == 1 ? 3 : 2;
    // An equal rank is refused too, so the first name given at a level stays. A name given at
    // depth 1 still replaces one from a nested scope.
    if (rank <= nameRank) return;
    name = text;
    nameRank = rank;
}

// The scope stays open and still needs its End; a register stored to afterwards is recorded
// afresh, with its bytes of that moment as before.
void TChangeRecorder::Discard() { changes.clear(); }

void TChangeRecorder::RecordChipReads() {
    if (!IsRecording()) return;
    wholeImage = true;
    // Every register as it stands now, in the image and on the chip, before
    // the reset makes the chip's bytes unknown: a register that ends as it
    // began, on both, is no part of the step.
    for (std::int32_t i = 0; i <= 255; ++i)
        if (image.GetByteCount(i) > 0) Touch(i);
}

std::optional<TChangeStep> TChangeRecorder::End(std::int64_t nowMs) {
    // An End without a Begin returns nothing and leaves depth at 0. A nested End returns nothing
    // either, as the step is still growing.
    if (depth == 0 || --depth > 0) return std::nullopt;
    TChangeStep step;
    step.mergeKey = std::move(mergeKey);
    step.lastChangeMs = nowMs;
    step.wholeImage = wholeImage;
    wholeImage = false;
    for (TRegisterChange& c : changes) {
        c.after = BytesOf(image, c.index);
        c.chipAfter = ChipBytesOf(image, c.index);
        // Two unknown chip states compare equal, so a register whose image bytes are unchanged is
        // then dropped.
        if (c.after != c.before || c.chipAfter != c.chipBefore) step.changes.push_back(std::move(c));
    }
    changes.clear();
    if (step.changes.empty()) return std::nullopt;
    step.name = nameRank > 0 ? std::move(name) : DescribeRegisters(image, step);
    return step;
}

void TChangeRecorder::BeforeStore(std::int32_t index) { Touch(index); }

void TChangeRecorder::BeforeSend(std::int32_t index) { Touch(index); }

void TChangeRecorder::BeforeChipStore(std::int32_t index) {
    if (wholeImage) Touch(index);
}

// The register's bytes, in the image and on the chip, as the step found them.
void TChangeRecorder::Touch(std::int32_t index) {
    if (!IsRecording()) return;
    // Only the first notice in a step counts; a second entry would take bytes from the middle of
    // the step as its start.
    const bool known = std::any_of(changes.begin(), changes.end(),
                                   [index](const TRegisterChange& c) { return c.index == index; });
    if (!known)
        changes.push_back(
            {index, image.GetSubAddress(index), BytesOf(image, index), {}, ChipBytesOf(image, index), std::nullopt});
}
