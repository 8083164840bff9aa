/*
 * Drives TI2CLink between a scripted adapter and a recording view, and checks how three flags (USB
 * connected, bus in order, error window shown) decide what happens to a transfer. A test sets the
 * adapter's next answers, triggers a query, message, reset or transfer, then compares the flags
 * with the calls that reached the adapter and the texts that reached the view. Most tests first
 * connect, since a link that has not seen a good query refuses transfers. The last fixture adds a
 * real TDataLog to see which refused writes are recorded.
 */
#include "link/I2cunit.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "link/Datalog.h"

namespace {

namespace fs = std::filesystem;

// An adapter whose answers the test sets, recording every call it gets.
class ScriptedTransport final : public ITransport {
public:
    // Status and reset calls fill in op alone; the other fields keep their zero defaults.
    struct Call {
        std::string op;
        std::uint8_t address7 = 0;
        std::uint8_t subAddress = 0;
        std::int32_t count = 0;
        std::vector<std::uint8_t> data;
    };

    static Call Op(const char* name) {
        Call c;
        c.op = name;
        return c;
    }

    int GetConnectionStatus(std::int32_t& status) override {
        calls.push_back(Op("status"));
        // The status is set even when the result is a failure, so a test can pair a good status
        // with a failed call and see that the status is ignored.
        status = connectionStatus;
        return connectionResult;
    }
    int ResetPulse(std::string& text) override {
        calls.push_back(Op("reset"));
        text = "pulsed";
        return resetResult;
    }
    int WriteI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count,
                 const std::vector<std::uint8_t>& data, std::int32_t& status) override {
        calls.push_back({"write", address7, subAddress, count, data});
        status = writeStatus;
        return writeResult;
    }
    int ReadI2C(std::uint8_t address7, std::uint8_t subAddress, std::int32_t count, std::vector<std::uint8_t>& data,
                std::int32_t& status) override {
        // Recorded before the reply is stored, so data shows the array as the link handed it over,
        // not what the adapter answered.
        calls.push_back({"read", address7, subAddress, count, data});
        // No reply leaves the link's array as it came; an empty vector is a different case, which
        // shrinks it to nothing.
        if (readReply) data = *readReply;
        status = readStatus;
        return readResult;
    }
    std::string Describe() const override { return "scripted"; }
    std::string Problem() const override { return problem; }

    std::vector<std::string> Ops() const {
        std::vector<std::string> ops;
        for (const auto& c : calls) ops.push_back(c.op);
        return ops;
    }

    // The defaults describe a healthy adapter: connected, with calls and transfers succeeding. A
    // test changes just the answer it is about.
    int connectionResult = 0;
    std::int32_t connectionStatus = transport::kConnected;
    int resetResult = 0;
    int writeResult = 0;
    std::int32_t writeStatus = transport::kTransferOk;
    int readResult = 0;
    std::int32_t readStatus = transport::kTransferOk;
    std::optional<std::vector<std::uint8_t>> readReply;
    std::string problem;
    std::vector<Call> calls;
};

// Stands in for the user interface and keeps what it is told in order, so tests can check the
// latest text as well as the absence of new ones.
class RecordingView final : public ILinkView {
public:
    struct Label {
        std::string text;
        std::uint32_t rgb;
        bool operator==(const Label&) const = default;
    };
    void SetStatusLabel(const std::string& text, std::uint32_t rgb) override { labels.push_back({text, rgb}); }
    void ShowErrorWindow() override { ++errorWindows; }
    void SetUsbStatusPanel(const std::string& text) override { panels.push_back(text); }
    Answer AskQuestion(const std::string& caption, const std::string& text) override {
        questions.push_back({caption, text});
        return answer;
    }

    std::vector<Label> labels;
    int errorWindows = 0;
    std::vector<std::string> panels;
    std::vector<std::pair<std::string, std::string>> questions;
    // No means carry on, so a failed reset pulse does not throw unless a test picks another
    // answer.
    Answer answer = Answer::No;
};

// Bundles the three flags so that one comparison checks them together and a failure prints them
// side by side through the operator below.
struct Flags {
    bool usb, bus, window;
    bool operator==(const Flags&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Flags& f) {
    return os << "{usb " << f.usb << ", bus " << f.bus << ", window " << f.window << "}";
}

const TAppMessage kNodesChanged{WM_DEVICECHANGE, DBT_DEVNODES_CHANGED};
// The device address in its 8-bit form, with the read/write bit lowest; the adapter gets 0x36 >> 1
// = 0x1B.
constexpr std::uint8_t kDevice = 0x36;

class LinkTest : public ::testing::Test {
protected:
    // Ownership of the adapter moves into the link, so a raw pointer is kept for scripting it.
    // Table tests call SetUp again for each row: Construct then puts the flags back to their
    // start, and adapter must point to the new object. The view is not cleared, so its records add
    // up across rows.
    void SetUp() override {
        auto owned = std::make_unique<ScriptedTransport>();
        adapter = owned.get();
        link.SetView(&view);
        link.Construct(std::move(owned));
    }

    Flags State() const { return {link.IsUsbConnected(), link.IsBusOk(), link.IsErrorWindowShown()}; }

    // Sets the status first, so it also works after a test has scripted an unplugged adapter. A
    // good query clears a bus error but leaves the window flag as it was.
    void Connect() {
        adapter->connectionStatus = transport::kConnected;
        link.CheckConnection();
    }
    // Connected, then one refused write: the link is in error.
    void FailOnce() {
        Connect();
        adapter->writeStatus = transport::kTransferNak;
        Write(0x10, {0x01});
        // The adapter accepts writes again from here, so a later write that fails to arrive was
        // held back by the link's own error state.
        adapter->writeStatus = transport::kTransferOk;
    }
    void Write(std::uint8_t sub, const std::vector<std::uint8_t>& bytes, std::uint8_t device = kDevice) {
        // The count comes from the vector, so an empty one sends a count of 0, and data() may then
        // be null.
        link.WriteRegisterBytes(device, sub, static_cast<std::int32_t>(bytes.size()), bytes.data());
    }

    TI2CLink link;
    RecordingView view;
    ScriptedTransport* adapter = nullptr;
};

// A constructed link starts with the bus in order and no connection. Without a transport the bus
// flag is false as well and the message hook is not installed.
TEST_F(LinkTest, ConstructionSetsInitialState) {
    EXPECT_EQ(State(), (Flags{false, true, false}));
    EXPECT_TRUE(link.IsHookInstalled());

    TI2CLink bare;
    bare.Construct(nullptr);
    EXPECT_EQ((Flags{bare.IsUsbConnected(), bare.IsBusOk(), bare.IsErrorWindowShown()}), (Flags{false, false, false}));
    EXPECT_FALSE(bare.IsHookInstalled());
}

// The link's state table, one event per row, from a start state that makes
// every change (and every non-change) visible.
TEST_F(LinkTest, StateTable) {
    // The starting flags are {0,1,0} for Fresh, {1,1,0} for Connected and {1,0,1} for InError, in
    // the order usb, bus, window.
    enum class Start { Fresh, Connected, InError };
    struct Row {
        const char* event;
        Start start;
        std::function<void(ScriptedTransport&)> script;
        std::function<void(TI2CLink&)> act;
        Flags expected;
    };
    const auto query = [](TI2CLink& l) { l.CheckConnection(); };
    // Takes the same query through the device-change message, which must give the same flags as
    // the direct call.
    const auto hook = [](TI2CLink& l) {
        bool handled = false;
        l.HandleAppMessage(kNodesChanged, handled);
    };
    const auto reset = [](TI2CLink& l) { l.ResetLink(); };
    const auto write = [](TI2CLink& l) {
        const std::uint8_t b = 0x5A;
        l.WriteRegisterBytes(kDevice, 0x08, 1, &b);
    };
    const auto read = [](TI2CLink& l) {
        std::uint8_t b = 0;
        l.ReadRegisterBytes(kDevice, 0x08, 1, &b);
    };
    const auto status = [](std::int32_t s, int result = 0) {
        return [=](ScriptedTransport& t) { t.connectionStatus = s, t.connectionResult = result; };
    };
    // Scripts both directions alike, so the same helper serves write and read rows. A result of -5
    // with status 0 shows that a failed call counts as an error whatever the status says.
    const auto transfer = [](std::int32_t s, int result = 0) {
        return [=](ScriptedTransport& t) {
            t.writeStatus = t.readStatus = s;
            t.writeResult = t.readResult = result;
        };
    };
    // Three rules stand out. A query with status 0 mends the bus but leaves the window flag set,
    // and one that fails or reports 3 changes nothing. A reset clears the USB flag before it
    // queries, so with status 3 the flag ends false where a plain query would have kept it true.
    // Transfer status 6 counts as success, like 0.
    const Row rows[] = {
        {"query reports 0", Start::InError, status(0), query, {true, true, true}},
        {"hook query reports 0", Start::InError, status(0), hook, {true, true, true}},
        {"query reports 7", Start::Connected, status(7), query, {false, false, false}},
        {"hook query reports 7", Start::Connected, status(7), hook, {false, false, false}},
        {"query call fails", Start::InError, status(0, -1), query, {true, false, true}},
        {"query reports 3", Start::InError, status(3), query, {true, false, true}},
        {"hook query reports 3", Start::InError, status(3), hook, {true, false, true}},
        {"reset, query reports 0", Start::InError, status(0), reset, {true, true, false}},
        {"reset, query reports 7", Start::InError, status(7), reset, {false, true, false}},
        {"reset, query fails", Start::InError, status(0, -1), reset, {false, true, false}},
        {"reset, query reports 3", Start::InError, status(3), reset, {false, true, false}},
        {"write, adapter not connected", Start::Fresh, transfer(0), write, {false, false, true}},
        {"read, adapter not connected", Start::Fresh, transfer(0), read, {false, false, true}},
        {"write NAK", Start::Connected, transfer(1), write, {true, false, true}},
        {"write call fails", Start::Connected, transfer(0, -5), write, {true, false, true}},
        {"read NAK", Start::Connected, transfer(1), read, {true, false, true}},
        {"read call fails", Start::Connected, transfer(0, -5), read, {true, false, true}},
        {"write status 0", Start::Connected, transfer(0), write, {true, true, false}},
        {"write status 6", Start::Connected, transfer(6), write, {true, true, false}},
        {"read status 6", Start::Connected, transfer(6), read, {true, true, false}},
        {"write suppressed", Start::InError, transfer(0), write, {true, false, true}},
        {"read skipped", Start::InError, transfer(0), read, {true, false, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        SetUp();
        if (row.start != Start::Fresh) Connect();
        if (row.start == Start::InError) FailOnce();
        // The script runs after the start state is reached, because Connect and FailOnce set
        // adapter answers of their own.
        row.script(*adapter);
        row.act(link);
        EXPECT_EQ(State(), row.expected);
    }
}

TEST_F(LinkTest, TransfersReachTheAdapterWithTheSevenBitAddress) {
    Connect();
    // Both 8-bit forms of one chip must reach the same 7-bit address: 0x36 >> 1 and 0x37 >> 1 are
    // each 0x1B. The link drops the lowest bit, and the direction comes from the method called.
    for (const std::uint8_t device : {std::uint8_t{0x36}, std::uint8_t{0x37}}) {
        adapter->calls.clear();
        Write(0x08, {0x12, 0x34}, device);
        std::uint8_t buffer[3] = {};
        link.ReadRegisterBytes(device, 0x4F, 3, buffer);
        ASSERT_EQ(adapter->Ops(), (std::vector<std::string>{"write", "read"}));
        const auto& w = adapter->calls[0];
        EXPECT_EQ(w.address7, 0x1B);
        EXPECT_EQ(w.subAddress, 0x08);
        EXPECT_EQ(w.count, 2);
        EXPECT_EQ(w.data, (std::vector<std::uint8_t>{0x12, 0x34}));
        const auto& r = adapter->calls[1];
        EXPECT_EQ(r.address7, 0x1B);
        EXPECT_EQ(r.subAddress, 0x4F);
        EXPECT_EQ(r.count, 3);
        EXPECT_EQ(r.data, (std::vector<std::uint8_t>(3, 0))) << "the read array starts as zeros";
    }
    // Successful transfers are silent: no label, no window.
    EXPECT_TRUE(view.labels.empty());
    EXPECT_EQ(view.errorWindows, 0);
}

TEST_F(LinkTest, ReadCopiesTheArrayWhateverTheStatus) {
    struct Case {
        const char* name;
        int result;
        std::int32_t status;
        std::optional<std::vector<std::uint8_t>> reply;
        std::vector<std::uint8_t> expected;   // the caller's 3-byte buffer afterwards
        bool busOk;
    };
    // The caller's buffer holds three bytes, so a five-byte reply must be cut and a one-byte reply
    // padded with zeros. The 0xEE fill tells an untouched buffer from a zeroed one: a refused
    // transfer (status 1) still copies, a failed call does not.
    const Case cases[] = {
        {"success", 0, 0, std::vector<std::uint8_t>{1, 2, 3}, {1, 2, 3}, true},
        {"NAK still copies", 0, 1, std::vector<std::uint8_t>{4, 5, 6}, {4, 5, 6}, false},
        {"zeros when the adapter leaves the array", 0, 0, std::nullopt, {0, 0, 0}, true},
        {"short array is zero-filled", 0, 0, std::vector<std::uint8_t>{7}, {7, 0, 0}, true},
        {"long array is cut", 0, 6, std::vector<std::uint8_t>{8, 9, 10, 11, 12}, {8, 9, 10}, true},
        {"empty array", 0, 0, std::vector<std::uint8_t>{}, {0, 0, 0}, true},
        {"failed call leaves the buffer", -1, 0, std::vector<std::uint8_t>{1, 1, 1}, {0xEE, 0xEE, 0xEE}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Connect();
        adapter->readResult = c.result;
        adapter->readStatus = c.status;
        adapter->readReply = c.reply;
        std::vector<std::uint8_t> buffer(3, 0xEE);
        link.ReadRegisterBytes(kDevice, 0x00, 3, buffer.data());
        EXPECT_EQ(buffer, c.expected);
        EXPECT_EQ(link.IsBusOk(), c.busOk);
    }
}

TEST_F(LinkTest, ReadsWhileInErrorOrUnpluggedLeaveTheBufferAlone) {
    std::vector<std::uint8_t> buffer(2, 0xEE);
    // Refused before any query has run, so this read is missing from the adapter's calls checked
    // below; the two listed there come from FailOnce.
    link.ReadRegisterBytes(kDevice, 0x00, 2, buffer.data());   // adapter not connected
    EXPECT_EQ(view.labels.back(), (RecordingView::Label{"USB Error", kRgbRed}));
    FailOnce();
    const auto labels = view.labels.size();
    link.ReadRegisterBytes(kDevice, 0x00, 2, buffer.data());   // bus in error
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>(2, 0xEE)));
    EXPECT_EQ(adapter->Ops(), (std::vector<std::string>{"status", "write"}));
    EXPECT_EQ(view.labels.size(), labels) << "a skipped read reports nothing";
}

// Construct and ResetLink arm the window, and the first error after that opens it. A good query in
// between does not arm it again, so the second error updates the label alone.
TEST_F(LinkTest, ErrorWindowOpensOncePerArming) {
    Connect();
    adapter->writeStatus = transport::kTransferNak;
    Write(0x08, {0});
    EXPECT_EQ(view.labels.back(), (RecordingView::Label{"I2C Error", kRgbRed}));
    EXPECT_EQ(view.errorWindows, 1);

    // Plugged back in: transfers run again, the label turns green, but the
    // window stays disarmed.
    bool handled = false;
    link.HandleAppMessage(kNodesChanged, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(view.labels.back(), (RecordingView::Label{"OK", kRgbGreen}));
    EXPECT_EQ(view.panels.back(), "Connected to USB");
    adapter->calls.clear();
    Write(0x08, {0});
    EXPECT_EQ(adapter->Ops(), std::vector<std::string>{"write"});
    EXPECT_EQ(view.labels.back().text, "I2C Error");
    EXPECT_EQ(view.errorWindows, 1);

    link.ResetLink();
    Write(0x08, {0});
    EXPECT_EQ(view.errorWindows, 2);
}

TEST_F(LinkTest, UnplugKeepsTheLabelUntilTheNextTransfer) {
    Connect();
    adapter->connectionStatus = transport::kNotConnected;
    bool handled = false;
    link.HandleAppMessage(kNodesChanged, handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(view.labels.empty());
    EXPECT_EQ(view.panels.back(), "Unable to Connect to USB");

    adapter->calls.clear();
    // The link already knows the adapter is gone, so the write is reported without a call. This is
    // the moment the label changes; the unplug message touched only the panel.
    Write(0x08, {0});
    EXPECT_TRUE(adapter->calls.empty());
    EXPECT_EQ(view.labels.back(), (RecordingView::Label{"USB Error", kRgbRed}));
    EXPECT_EQ(view.errorWindows, 1);
}

TEST_F(LinkTest, OtherMessagesAndParametersChangeNothing) {
    // Starts from an error on purpose: the adapter would now answer connected, so an unwanted
    // query would show up as a mended bus flag as well as an extra call.
    FailOnce();
    const Flags before = State();
    adapter->calls.clear();
    struct Case {
        TAppMessage msg;
        bool handledIn, handledOut;
    };
    // Any device-change message is marked handled, but only the one about changed nodes causes a
    // query. Other messages keep the handled value they came with, shown by running the same
    // message with false and with true.
    const Case cases[] = {
        // clang-format off
        {{WM_DEVICECHANGE, 0x8000}, false, true},   // arrival
        {{WM_DEVICECHANGE, 0x8004}, false, true},   // removal complete
        {{WM_DEVICECHANGE, 0}, false, true},
        {{0x0200, DBT_DEVNODES_CHANGED}, false, false},
        {{0x0200, DBT_DEVNODES_CHANGED}, true, true},
        // clang-format on
    };
    for (const Case& c : cases) {
        bool handled = c.handledIn;
        link.HandleAppMessage(c.msg, handled);
        EXPECT_EQ(handled, c.handledOut) << std::hex << c.msg.message << " " << c.msg.wParam;
    }
    EXPECT_TRUE(adapter->calls.empty());
    EXPECT_EQ(State(), before);
    EXPECT_EQ(view.labels.size(), 1u);
}

TEST_F(LinkTest, ResetLinkWithTheAdapterAbsent) {
    FailOnce();
    adapter->connectionStatus = transport::kNotConnected;
    adapter->calls.clear();
    link.ResetLink();
    // The pulse is sent even though the query just found no adapter.
    EXPECT_EQ(adapter->Ops(), (std::vector<std::string>{"status", "reset"}));
    EXPECT_EQ(State(), (Flags{false, true, false}));
    Write(0x08, {0});
    EXPECT_EQ(view.labels.back(), (RecordingView::Label{"USB Error", kRgbRed}));
    // One window from FailOnce and one from this write: the reset armed it again although the
    // adapter is absent.
    EXPECT_EQ(view.errorWindows, 2);
}

TEST_F(LinkTest, ConnectUsbQueriesThenPulses) {
    link.ConnectUsb();
    EXPECT_EQ(adapter->Ops(), (std::vector<std::string>{"status", "reset"}));
    EXPECT_EQ(view.panels, std::vector<std::string>{"Connected to USB"});
    EXPECT_TRUE(view.labels.empty()) << "the caller updates the status label";

    // A failed call has its own panel text, different from the one for a query that succeeds and
    // reports no adapter.
    adapter->connectionResult = -1;
    link.CheckConnection();
    EXPECT_EQ(view.panels.back(), "Unable to Connect to KRB COM Component");
}

// A cause the transport can name (no permission, an address a kernel driver
// owns) goes to the "USB Check" panel and, once in a row, to standard error.
TEST_F(LinkTest, TransportProblemsAreNamedInThePanelAndOnStandardError) {
    const std::string noPermission = "No permission to open /dev/i2c-0";
    adapter->connectionResult = -EACCES;
    adapter->connectionStatus = 3;   // a failed query reports nothing
    adapter->problem = noPermission;
    testing::internal::CaptureStderr();
    link.ConnectUsb();
    bool handled = false;
    link.HandleAppMessage(kNodesChanged, handled);   // the same cause again
    // Two failed queries with the same cause give one line on standard error, while the panel is
    // set both times.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tessavo: " + noPermission + "\n");
    EXPECT_EQ(view.panels, (std::vector<std::string>{noPermission, noPermission}));
    EXPECT_EQ(State(), (Flags{false, true, false})) << "a failed query changes no flags";
    Write(0x08, {0});
    EXPECT_EQ(view.labels.back(), (RecordingView::Label{"USB Error", kRgbRed}));

    const std::string owned = "Address 0x1B on /dev/i2c-0 is owned by the kernel driver at24";
    adapter->connectionResult = 0;
    adapter->connectionStatus = transport::kConnected;
    // The write above left the link in error, so without this reset the next write would be held
    // back and its -EBUSY would not be seen.
    link.ResetLink();
    adapter->writeResult = -EBUSY;
    adapter->problem = owned;
    testing::internal::CaptureStderr();
    Write(0x08, {0});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tessavo: " + owned + "\n");
    EXPECT_EQ(view.panels.back(), owned);
    EXPECT_EQ(view.labels.back(), (RecordingView::Label{"I2C Error", kRgbRed}));

    // A failure without an account keeps the usual texts.
    adapter->problem.clear();
    adapter->connectionResult = -EIO;
    link.CheckConnection();
    EXPECT_EQ(view.panels.back(), "Unable to Connect to KRB COM Component");
    adapter->connectionResult = 0;
    link.ResetLink();
    adapter->readResult = -EIO;
    // Counted after the reset, whose own query may write to the panel. The failed read must then
    // add nothing, because the transport names no cause.
    const auto panels = view.panels.size();
    std::uint8_t b = 0;
    link.ReadRegisterBytes(kDevice, 0x08, 1, &b);
    EXPECT_EQ(view.panels.size(), panels);
}

TEST_F(LinkTest, MalformedTransfersFailWithoutReachingTheAdapter) {
    Connect();
    // A negative count is turned down before the data pointer matters, and it is treated like a
    // bus error, label included.
    link.WriteRegisterBytes(kDevice, 0x08, -1, nullptr);
    EXPECT_TRUE(adapter->Ops() == std::vector<std::string>{"status"});
    EXPECT_EQ(view.labels.back().text, "I2C Error");

    // Clears the error of the first half; otherwise the read would be skipped for that reason and
    // its count would not be examined.
    link.ResetLink();
    Connect();
    adapter->calls.clear();
    std::uint8_t untouched = 0xEE;
    link.ReadRegisterBytes(kDevice, 0x08, -4, &untouched);
    EXPECT_EQ(untouched, 0xEE);
    EXPECT_TRUE(adapter->calls.empty());
    EXPECT_FALSE(link.IsBusOk());
}

// A count of 0 with a null pointer is valid, unlike a negative one: the call goes out with an
// empty array and the bus stays in order.
TEST_F(LinkTest, EmptyTransfersStillReachTheAdapter) {
    Connect();
    link.WriteRegisterBytes(kDevice, 0x08, 0, nullptr);
    link.ReadRegisterBytes(kDevice, 0x09, 0, nullptr);
    ASSERT_EQ(adapter->Ops(), (std::vector<std::string>{"status", "write", "read"}));
    EXPECT_TRUE(adapter->calls[1].data.empty());
    EXPECT_EQ(adapter->calls[2].count, 0);
    EXPECT_TRUE(link.IsBusOk());
}

TEST(LinkWithoutTransport, NeverCallsThroughTheMissingAdapter) {
    RecordingView view;
    TI2CLink link;
    link.SetView(&view);
    link.Construct(nullptr);

    link.ConnectUsb();
    EXPECT_EQ(view.panels, std::vector<std::string>{"Unable to Connect to KRB COM Component"});
    // A missing adapter is not a failed pulse, so the call-check question is not asked.
    EXPECT_TRUE(view.questions.empty());

    std::uint8_t byte = 0xEE;
    link.WriteRegisterBytes(kDevice, 0x08, 1, &byte);
    EXPECT_EQ(view.labels.back(), (RecordingView::Label{"USB Error", kRgbRed}));
    // Without an adapter the reset still mends the bus flag and arms the window, which is why the
    // read below opens a second one.
    link.ResetLink();
    EXPECT_FALSE(link.IsUsbConnected());
    EXPECT_TRUE(link.IsBusOk());
    link.ReadRegisterBytes(kDevice, 0x08, 1, &byte);
    EXPECT_EQ(byte, 0xEE);
    EXPECT_EQ(view.labels.back().text, "USB Error");
    EXPECT_EQ(view.errorWindows, 2);

    bool handled = false;
    link.HandleAppMessage(kNodesChanged, handled);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(link.IsUsbConnected());
}

TEST(LinkWithoutView, RunsOnState) {
    auto owned = std::make_unique<ScriptedTransport>();
    // Taken before the move. Moving the unique_ptr hands over the same object, so the reference
    // stays valid while the link owns it.
    ScriptedTransport& adapter = *owned;
    TI2CLink link;
    link.Construct(std::move(owned));
    adapter.resetResult = transport::kCallFailed;
    link.ConnectUsb();   // no one to ask: carries on
    adapter.writeStatus = transport::kTransferNak;
    const std::uint8_t byte = 1;
    link.WriteRegisterBytes(kDevice, 0x08, 1, &byte);
    // The flag records that the error was raised, even though there is no view to open a window.
    EXPECT_TRUE(link.IsErrorWindowShown());
    bool handled = false;
    link.HandleAppMessage(kNodesChanged, handled);
    EXPECT_TRUE(link.IsBusOk());
}

// --- the call-check box of a failed reset pulse ---

TEST_F(LinkTest, FailedResetPulseAsksWithTheCallCheckText) {
    struct Case {
        int code;
        const char* firstLine;
    };
    // Codes with a known system text use the quoted form, the others show the number in hex and
    // signed decimal. 0x80040200 does not fit a positive 32-bit int, so it reads as 0x80040200 -
    // 2^32 = -2147220992, and -4000 shows as FFFFF060.
    const Case cases[] = {
        {transport::kCallFailed, "'this->ResetPulse((BSTR*)&pRetVal)': Input/output error @ link/Transport.h/623"},
        {-ENOENT, "'this->ResetPulse((BSTR*)&pRetVal)': No such file or directory @ link/Transport.h/623"},
        {static_cast<int>(0x80040200u),
         "(this->ResetPulse((BSTR*)&pRetVal)) Error: 80040200 (-2147220992) @ link/Transport.h/623"},
        {-4000, "(this->ResetPulse((BSTR*)&pRetVal)) Error: FFFFF060 (-4000) @ link/Transport.h/623"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The view keeps earlier questions, so they are cleared for the size check and index 0 to
        // refer to this case.
        view.questions.clear();
        adapter->resetResult = c.code;
        link.SendResetPulse();
        ASSERT_EQ(view.questions.size(), 1u);
        EXPECT_EQ(view.questions[0].first, "HRCHECK: ");
        EXPECT_EQ(view.questions[0].second,
                  std::string(c.firstLine) + "\nPress [Y]es to terminate, [N]o to continue and [C]ancel to Debug");
    }
    view.questions.clear();
    adapter->resetResult = 0;
    link.SendResetPulse();
    EXPECT_TRUE(view.questions.empty());
}

TEST_F(LinkTest, CallCheckAnswers) {
    adapter->resetResult = transport::kCallFailed;
    const std::string firstLine = "'this->ResetPulse((BSTR*)&pRetVal)': Input/output error @ link/Transport.h/623";

    view.answer = ILinkView::Answer::Yes;
    try {
        link.ResetLink();
        // Reached only if ResetLink returns normally. The exception carries the first line of the
        // question, without the caption or the key prompt.
        ADD_FAILURE() << "Yes must abandon the operation";
    } catch (const TOleError& e) {
        EXPECT_EQ(std::string(e.what()), firstLine);
    }

    view.answer = ILinkView::Answer::No;
    EXPECT_NO_THROW(link.ConnectUsb());

    int breaks = 0;
    // Replaces the real break with a counter, so Cancel can be tested without stopping the
    // process.
    link.SetDebugBreak([&] { ++breaks; });
    view.answer = ILinkView::Answer::Cancel;
    EXPECT_NO_THROW(link.ConnectUsb());
    EXPECT_EQ(breaks, 1);
    EXPECT_TRUE(link.IsBusOk()) << "Cancel carries on after the break";
}

TEST_F(LinkTest, CancelWithoutADebuggerCarriesOn) {
    // Under a debugger the break would really stop the run, so there is nothing to check in that
    // case.
    if (IsDebuggerAttached()) GTEST_SKIP() << "a debugger would take the break";
    adapter->resetResult = transport::kCallFailed;
    view.answer = ILinkView::Answer::Cancel;
    EXPECT_NO_THROW(link.SendResetPulse());
    EXPECT_EQ(view.questions.size(), 1u);
}

// Accepts both styles of code: 0x80070057 is the Windows invalid-argument result and gives the
// same words as EINVAL, while negative errno values give their system text. An empty string means
// that no text is known.
TEST(CallResultMessage, MapsGenericCodesAndErrnos) {
    EXPECT_EQ(CallResultMessage(static_cast<int>(0x80070057u)), "Invalid argument");
    EXPECT_EQ(CallResultMessage(-EMSGSIZE), "Message too long");
    EXPECT_EQ(CallResultMessage(static_cast<int>(0x8000FFFFu)), "");
    EXPECT_EQ(CallResultMessage(-5000), "");
}

// --- suppressed writes in the transaction log ---

class LinkLogTest : public LinkTest {
protected:
    void SetUp() override {
        // The base fixture must run first, since it builds the link the log is attached to. The
        // directory is changed before OpenLog because the log file is created in the current one.
        LinkTest::SetUp();
        previous = fs::current_path();
        char pattern[] = "/tmp/link-log-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::current_path(dir);
        ASSERT_TRUE(log.OpenLog(nullptr));
        link.SetDataLog(&log);
    }
    void TearDown() override {
        // Closes the file before its directory is removed.
        log.CloseLog();
        fs::current_path(previous);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string Contents() {
        std::ifstream in(dir / "DataLog.txt", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    TDataLog log;
    fs::path previous;
    fs::path dir;
};

TEST_F(LinkLogTest, SuppressedWritesAreRecorded) {
    // This refused write reached the adapter, so it is not logged: its sub-address 0x10 is missing
    // from the expected text. The log takes the later writes, which the link holds back because of
    // the error.
    FailOnce();
    const auto labels = view.labels;
    adapter->calls.clear();
    Write(0x1B, {0x00, 0x2A});
    Write(0x1B, {});
    // The log shows the 8-bit address as the caller gave it, 0x37, not the shifted form the
    // adapter would get.
    Write(0x0A, {0x0A}, 0x37);
    EXPECT_EQ(Contents(),
              "I2C Error for SubAddress = 0x1b  \r\n{0x36 0x1b 0x00 0x2a }\r\n \r\n"
              "I2C Error for SubAddress = 0x1b  \r\n{0x36 0x1b }\r\n \r\n"
              "I2C Error for SubAddress = 0x0a  \r\n{0x37 0x0a 0x0a }\r\n \r\n");
    EXPECT_TRUE(adapter->calls.empty());
    EXPECT_EQ(view.labels, labels);
    EXPECT_EQ(view.errorWindows, 1);
}

TEST_F(LinkLogTest, RefusedWritesWithoutAnAdapterAreNotLogged) {
    Write(0x08, {0x01});
    EXPECT_EQ(view.labels.back(), (RecordingView::Label{"USB Error", kRgbRed}));
    EXPECT_EQ(view.errorWindows, 1);
    EXPECT_FALSE(link.IsBusOk());
    // By now the bus flag is false as well, as after FailOnce, but the missing connection decides:
    // the write is refused without a log entry.
    Write(0x08, {0x01});
    EXPECT_EQ(Contents(), "");
    EXPECT_TRUE(adapter->calls.empty());
}

}   // namespace
