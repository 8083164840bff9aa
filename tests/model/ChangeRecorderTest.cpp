// The undo history's model: what a recorded step holds, which stores are
// steps at all, how steps are named and merged, and how one is put back.
#include <gtest/gtest.h>

#include <sstream>

#include "ModelTestSupport.h"
#include "model/ChangeRecorder.h"
#include "model/FileExists.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An image of four registers (0x07 one byte, 0x08 one byte, 0x0F one byte,
// 0x29 four bytes) on a recording bus, with a recorder watching it.
struct Recorded : ::testing::Test {
    Recorded() {
        std::istringstream map(
            "#0 07 1 !Volume Configuration Register\n#1 08 1 !Master Volume Register\n"
            "#2 0F 1 !Configuration Load Register\n#3 29 4 !Biquad Register\n");
        image.LoadAddressMapStream(map);
        image.SetBus(&bus);
    }
    void Store(std::int32_t s, Bytes b) { image.SetBytes(s, b.data(), b.size()); }
    TChangeStep Step(std::string key, std::int64_t ms, std::vector<TRegisterChange> changes) {
        TChangeStep s;
        s.name = key + std::to_string(ms);
        s.mergeKey = std::move(key);
        s.lastChangeMs = ms;
        s.changes = std::move(changes);
        return s;
    }
    TConfigDataUnit image;
    RecordingBus bus;
    TChangeRecorder recorder{image};
};

}   // namespace

// Begin and End nest, and one step covers everything between the outermost pair. Register 0x07
// already holds 0x11 when the step begins, so going to 0x22 and back leaves no difference, and
// only 0x29 and 0x08 remain.
TEST_F(Recorded, AStepHoldsTheChangedRegistersInTheOrderFirstChanged) {
    Store(0x07, {0x11});   // outside any action: no step
    recorder.Begin();
    Store(0x29, {1, 2, 3, 4});
    Store(0x08, {0x40});
    recorder.Begin();   // a handler run by the handler: the same step
    Store(0x29, {5, 6, 7, 8});
    Store(0x07, {0x22});
    Store(0x07, {0x11});   // back as it was: not part of the step
    // An inner End closes its level and returns nothing. Its time of 5 is not kept either: the
    // step carries the 10 of the outermost End.
    EXPECT_FALSE(recorder.End(5).has_value());
    const auto step = recorder.End(10);
    ASSERT_TRUE(step.has_value());
    ASSERT_EQ(step->changes.size(), 2u);
    EXPECT_EQ(step->changes[0].subAddress, 0x29);
    // The bytes before come from the first store and the bytes after from the last, across the
    // nested action; the 1, 2, 3, 4 in between appears nowhere.
    EXPECT_EQ(step->changes[0].before, (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(step->changes[0].after, (Bytes{5, 6, 7, 8}));
    EXPECT_EQ(step->changes[1].subAddress, 0x08);
    EXPECT_EQ(step->changes[1].after, (Bytes{0x40}));
    EXPECT_EQ(step->lastChangeMs, 10);
    EXPECT_EQ(step->SubAddresses(), (std::vector<std::int32_t>{0x29, 0x08}));
}

TEST_F(Recorded, ReadsFromTheChipPausesAndDiscardsAreNoSteps) {
    const struct {
        const char* what;
        std::function<void(Recorded&)> act;
    } cases[] = {
        {"read range", [](Recorded& r) { r.image.ReadRegisterRange(0x07, 0x08); }},
        {"chip bytes",
         [](Recorded& r) {
             const std::uint8_t b = 9;
             r.image.StoreChipBytes(0x08, &b, 1);
         }},
        {"paused",
         [](Recorded& r) {
             TChangeRecorder::TPause p(r.recorder);
             r.Store(0x08, {0x33});
         }},
        {"discarded",
         [](Recorded& r) {
             r.Store(0x08, {0x44});
             r.recorder.Discard();
         }},
        {"nothing changed", [](Recorded& r) { r.Store(0x08, BytesOf(r.image, 0x08)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.Begin();
        c.act(*this);
        EXPECT_FALSE(recorder.End(0).has_value());
    }
}

TEST_F(Recorded, TheOutermostActionsOwnNameStands) {
    const struct {
        const char* source;
        const char* outer;                 // named by the outermost handler itself
        std::vector<const char*> nested;   // names given by nested handlers, in order
        const char* expected;
    } cases[] = {
        {"", "", {}, "Change 0x08 Master Volume Register"},
        {"APPLY", "", {}, "APPLY"},
        {"up-down", "", {"Master Volume -6 dB", "Master Volume -7 dB"}, "Master Volume -6 dB"},
        {"Config File", "Load ROOMCUT.cfg", {"Master Volume -6 dB"}, "Load ROOMCUT.cfg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        recorder.Begin(c.source, "");
        for (const char* n : c.nested) {
            recorder.Begin();
            recorder.Name(n);
            recorder.End(0);
        }
        recorder.Name(c.outer);
        Store(0x08, {static_cast<std::uint8_t>(BytesOf(image, 0x08)[0] + 1)});
        EXPECT_EQ(recorder.End(0)->name, c.expected);
    }
    recorder.Begin();
    Store(0x08, {0x01});
    Store(0x29, {1, 1, 1, 1});
    Store(0x07, {0x01});
    EXPECT_EQ(recorder.End(0)->name, "Change 0x08 and 2 more registers");
}

TEST_F(Recorded, StepsOfOneGestureMerge) {
    const TRegisterChange a{1, 0x08, {0x30}, {0x31}, Bytes{0x30}, Bytes{0x31}},
        b{1, 0x08, {0x31}, {0x32}, Bytes{0x31}, Bytes{0x32}},
        c{3, 0x29, {0, 0, 0, 0}, {1, 0, 0, 0}, Bytes{0, 0, 0, 0}, Bytes{1, 0, 0, 0}};
    const struct {
        const char* what;
        TChangeStep first, later;
        bool merges;
    } cases[] = {
        {"same control at once", Step("MasterVTrackBar", 0, {a}), Step("MasterVTrackBar", 200, {b}), true},
        {"same control, at the gap", Step("MasterVTrackBar", 0, {a}), Step("MasterVTrackBar", kGestureGapMs, {b}),
         true},
        {"same control, after a pause", Step("MasterVTrackBar", 0, {a}),
         Step("MasterVTrackBar", kGestureGapMs + 1, {b}), false},
        {"another control", Step("MasterVTrackBar", 0, {a}), Step("Ch1VTrackBar", 10, {b}), false},
        {"no control", Step("", 0, {a}), Step("", 10, {b}), false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.first.Continues(k.later), k.merges);
    }
    TChangeStep drag = Step("MasterVTrackBar", 0, {a});
    drag.Absorb(Step("MasterVTrackBar", 100, {b, c}));
    ASSERT_EQ(drag.changes.size(), 2u);
    EXPECT_EQ(drag.changes[0].before, Bytes{0x30});   // where the drag began
    EXPECT_EQ(drag.changes[0].after, Bytes{0x32});    // where it ended
    EXPECT_EQ(drag.changes[1].subAddress, 0x29);
    EXPECT_EQ(drag.name, "MasterVTrackBar100");
    EXPECT_EQ(drag.lastChangeMs, 100);
    EXPECT_FALSE(drag.IsNoChange());
    drag.Absorb(Step("MasterVTrackBar", 150,
                     {{1, 0x08, {0x32}, {0x30}, Bytes{0x32}, Bytes{0x30}},
                      {3, 0x29, {1, 0, 0, 0}, {0, 0, 0, 0}, Bytes{1, 0, 0, 0}, Bytes{0, 0, 0, 0}}}));
    EXPECT_TRUE(drag.IsNoChange());   // dragged back to where it began
}

TEST_F(Recorded, UndoAndRedoStoreTheBytesAndSendEachRegisterOnce) {
    recorder.Begin();
    Store(0x08, {0x40});
    Store(0x29, {1, 2, 3, 4});
    Store(0x08, {0x41});
    const TChangeStep step = *recorder.End(0);
    bus.transfers.clear();

    TChangeRecorder::TPause pause(recorder);
    step.Store(image, true);
    EXPECT_EQ(BytesOf(image, 0x08), Bytes{0x00});
    EXPECT_EQ(BytesOf(image, 0x29), (Bytes{0, 0, 0, 0}));
    image.HoldSends(true);   // what the refresh would send stays back
    image.SendRegister(0x08);
    image.SendBytes(0x29, nullptr, 0);
    image.HoldSends(false);
    EXPECT_TRUE(bus.transfers.empty());
    step.Send(image, true);
    EXPECT_EQ(bus.transfers, (std::vector<BusTransfer>{{true, kDefaultDeviceAddress, 0x08, 1, {0x00}},
                                                       {true, kDefaultDeviceAddress, 0x29, 4, {0, 0, 0, 0}}}));
    step.Store(image, false);
    EXPECT_EQ(BytesOf(image, 0x08), Bytes{0x41});
    EXPECT_EQ(BytesOf(image, 0x29), (Bytes{1, 2, 3, 4}));
}

// Undo puts the chip back to what it held before the step, and writes only
// the registers whose chip bytes the step changed; redo the same forwards.
TEST_F(Recorded, UndoAndRedoWriteWhatTheChipHeldAndOnlyWhereItChanged) {
    const auto undoRedo = [&](const TChangeStep& step, bool undo) {
        bus.transfers.clear();
        TChangeRecorder::TPause pause(recorder);
        step.Store(image, undo);
        step.Send(image, undo);
        return bus.transfers;
    };
    // The chip holds 0x00 in 0x08 and 0x07; the image's 0x08 was stored
    // while the bus was down and never reached it.
    image.ReadRegisterRange(0x07, 0x08);
    const Bytes zero{0x00};
    image.NoteChipBytes(0x07, zero.data(), 1);
    image.NoteChipBytes(0x08, zero.data(), 1);
    Store(0x08, {0x40});

    // A step that sends 0x08 (Write Differences) and stores 0x07 unsent.
    recorder.Begin();
    image.SendRegister(0x08);
    Store(0x07, {0x22});
    const auto step = recorder.End(0);
    ASSERT_TRUE(step.has_value());
    ASSERT_EQ(step->changes.size(), 2u) << "0x08 changed on the chip only, 0x07 in the image only";
    EXPECT_EQ(undoRedo(*step, true), (std::vector<BusTransfer>{{true, kDefaultDeviceAddress, 0x08, 1, {0x00}}}));
    EXPECT_EQ(BytesOf(image, 0x08), Bytes{0x40}) << "the image as it was";
    EXPECT_EQ(BytesOf(image, 0x07), Bytes{0x07});
    EXPECT_EQ(undoRedo(*step, false), (std::vector<BusTransfer>{{true, kDefaultDeviceAddress, 0x08, 1, {0x40}}}));
    EXPECT_EQ(BytesOf(image, 0x07), Bytes{0x22});

    // A send of what the chip already holds (Take Chip's refresh) is no
    // chip change: undone in the image only.
    const Bytes chip{0x5a};
    image.NoteChipBytes(0x07, chip.data(), 1);
    recorder.Begin();
    Store(0x07, {0x5a});
    image.SendRegister(0x07);
    const auto taken = recorder.End(0);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(undoRedo(*taken, true), std::vector<BusTransfer>{});
    EXPECT_EQ(BytesOf(image, 0x07), Bytes{0x22});
    EXPECT_EQ(undoRedo(*taken, false), std::vector<BusTransfer>{});
}

TEST_F(Recorded, ChangedRegistersSaveAsAPatchThatLoadReplays) {
    TempDir dir;
    Store(0x08, {0x5a});
    Store(0x29, {0xde, 0xad, 0xbe, 0xef});
    bool written = false;
    ASSERT_EQ(image.SaveRegisters(dir.File("patch.cfg"), {0x29, 0x08, 0x55}, &written), "");   // 0x55 is not in the map
    EXPECT_TRUE(written);
    EXPECT_EQ(ReadText(dir.File("patch.cfg")),
              "!Biquad Register\r\nX29 de ad be ef \r\n!Master Volume Register\r\nX08 5a \r\n");
    EXPECT_NE(image.SaveRegisters(dir.File("no-such-dir/patch.cfg"), {0x08}, &written), "");
    EXPECT_FALSE(written);
    struct Keep : IFileExistsPrompt {
        bool AskReplace(const std::string&) override { return false; }
    } keep;
    image.SetFileExistsPrompt(&keep);
    EXPECT_EQ(image.SaveRegisters(dir.File("patch.cfg"), {0x08}, &written), "");   // the user kept the old file
    EXPECT_FALSE(written);
    image.SetFileExistsPrompt(nullptr);

    TConfigDataUnit other;
    std::istringstream map("#1 08 1 !Master Volume Register\n#3 29 4 !Biquad Register\n");
    other.LoadAddressMapStream(map);
    other.SendConfigFile(dir.File("patch.cfg"));
    EXPECT_EQ(BytesOf(other, 0x08), Bytes{0x5a});
    EXPECT_EQ(BytesOf(other, 0x29), (Bytes{0xde, 0xad, 0xbe, 0xef}));
}
