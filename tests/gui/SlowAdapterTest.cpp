// The program on a simulated board that takes milliseconds per transfer, as
// USB adapters do: the Register Map's watch reads in slices between events,
// a console command is never cut into by a watch pass, and the long
// operations keep their transfers while the busy window shows them.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "AnswerNextModal.h"
#include "AppHarness.h"
#include "app/MainUnit.h"
#include "controls/forms/FormatPanel.h"
#include "link/forms/RegisterMapForm.h"
#include "link/hotplug/DeviceChangeEvent.h"
#include "model/RegisterComparison.h"

namespace {

using namespace std::chrono_literals;

// Notes what the busy window says whenever it is up.
struct BusyWatch {
    BusyWatch() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "BusyWindow" && w->isVisible()) {
                    modal = modal || w->isModal();
                    steps << w->findChild<QLabel*>("BusyStepLabel")->text();
                    what = w->findChild<QLabel*>("BusyWhatLabel")->text();
                }
        });
        timer.start(5);
    }
    QTimer timer;
    QStringList steps;
    QString what;
    bool modal = false;
};

TEST(SlowAdapter, WatchReadsEveryRegisterOncePerPassInSlicesAndStopsOnABusError) {
    THarnessOptions options;
    options.latency = 1ms;
    TAppHarness h(options);
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.Click("SelectRegisterMap"));
    TRegisterMapForm* form = h.App().RegisterMapForm();
    ASSERT_NE(form, nullptr);
    std::vector<int> mapOrder;
    for (const TRegisterRow& r : form->Comparison().Rows()) mapOrder.push_back(r.subAddress);
    ASSERT_EQ(mapOrder.size(), 112u);

    // Passes of over 112 ms against an interval of 50 ms: each next pass starts late.
    h.Get<QSpinBox>("RegisterMapIntervalSpin").setValue(50);
    h.ClearRecord();
    h.Get<QPushButton>("RegisterMapWatchButton").click();
    // 112 transfers of a millisecond each do not fit in one slice: the
    // window's events run in between.
    EXPECT_LT(h.ReadList().size(), mapOrder.size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.Text("RegisterMapStatusLabel").contains("112 registers in"); }, 10000));
    std::vector<int> reads = h.ReadList();
    ASSERT_GE(reads.size(), mapOrder.size());
    reads.resize(mapOrder.size());
    EXPECT_EQ(reads, mapOrder);   // the first pass: each register once, in map order
    // Later passes follow whole, never cut short or overlapping.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.ReadList().size() >= 2 * mapOrder.size() + 10; }, 10000));
    reads = h.ReadList();
    for (std::size_t i = 0; i < reads.size(); ++i) ASSERT_EQ(reads[i], mapOrder[i % mapOrder.size()]) << "read " << i;

    // The next pass fails part-way: it stops there, and so does the watch.
    h.ClearRecord();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.ReadList().size() >= 20; }, 10000));
    h.Board().SetChipPowered(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->IsWatching(); }, 10000));
    EXPECT_TRUE(h.Text("RegisterMapStatusLabel").contains("Watch stopped"));
    const std::size_t readsAtStop = h.ReadList().size();
    EXPECT_LT(readsAtStop, 2 * mapOrder.size());
    QTest::qWait(50);
    EXPECT_EQ(h.ReadList().size(), readsAtStop);
    form->close();
}

// A console block read while a watch pass is half done: its reads follow one
// another with no watch read among them, even while the busy window lets
// events through, and the watch pass goes on afterwards.
TEST(SlowAdapter, AConsoleBlockDuringAWatchPassIsNotInterleaved) {
    THarnessOptions options;
    options.latency = 3ms;
    TAppHarness h(options);
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.Click("SelectRegisterMap"));
    TRegisterMapForm* form = h.App().RegisterMapForm();
    h.Get<QPushButton>("RegisterMapWatchButton").click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.ReadList().size() >= 10; }, 10000));
    ASSERT_FALSE(h.Text("RegisterMapStatusLabel").contains("registers in"));   // the pass is under way

    ASSERT_TRUE(h.Click("SelectDeBugGUI"));
    h.Get<QLineEdit>("BlockStartAddrEdit").setText("00");
    h.Get<QLineEdit>("BlockStopAddrEdit").setText("7f");
    const std::size_t before = h.ReadList().size();
    std::vector<int> blockReads;
    TAnswerNextModal<QFileDialog> cancel([&](QFileDialog& d) {
        const std::vector<int> reads = h.ReadList();
        blockReads.assign(reads.begin() + static_cast<std::ptrdiff_t>(before), reads.end());
        d.reject();
    });
    BusyWatch busy;
    ASSERT_TRUE(h.Click("BlockReadBitBtn"));
    ASSERT_TRUE(cancel.Answered());
    // One ascending run from 00 to 7f: a watch read inside it would go back
    // or repeat a sub-address.
    ASSERT_FALSE(blockReads.empty());
    EXPECT_EQ(blockReads.front(), 0x00);
    EXPECT_LE(blockReads.back(), 0x7F);
    EXPECT_TRUE(std::is_sorted(blockReads.begin(), blockReads.end(), std::less_equal<int>()));
    for (const TRegisterRow& r : form->Comparison().Rows())
        if (r.subAddress <= 0x7F) {
            EXPECT_TRUE(std::binary_search(blockReads.begin(), blockReads.end(), r.subAddress));
        }
    EXPECT_TRUE(busy.modal);
    EXPECT_EQ(busy.what, "Block Read");
    EXPECT_FALSE(busy.steps.isEmpty());
    for (const QString& step : busy.steps)
        EXPECT_TRUE(step.contains(QRegularExpression("^Reading register 0x[0-7][0-9A-F]$"))) << step.toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return h.Text("RegisterMapStatusLabel").contains("112 registers in"); }, 10000));
    form->close();
}

// RESET and File > Load send and read exactly what they do on a fast board.
TEST(SlowAdapter, ResetAndLoadKeepTheirTransfersWithLatency) {
    auto run = [](std::chrono::nanoseconds latency, QStringList* busySteps) {
        THarnessOptions options;
        options.latency = latency;
        TAppHarness h(options);
        EXPECT_TRUE(h.Start());
        const QString file = h.Dir() + "/slow.cfg";
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray text;
        for (int s = 0x07; s <= 0x0E; ++s)
            text += QStringLiteral("X%1 42 \r\n").arg(s, 2, 16, QLatin1Char('0')).toLatin1();
        f.write(text);
        f.close();
        BusyWatch busy;
        h.ClearRecord();
        EXPECT_TRUE(h.Click("RESETsuiButton"));
        TAnswerNextModal<QFileDialog> open([&](QFileDialog& d) {
            d.selectFile(file);
            QMetaObject::invokeMethod(&d, "accept");
        });
        EXPECT_TRUE(h.Click("ConfigFileL"));
        EXPECT_TRUE(open.Answered());
        if (busySteps) *busySteps = busy.steps;
        std::vector<std::string> record;
        for (const TBusTransaction& t : h.Record()) {
            std::string line = std::to_string(static_cast<int>(t.kind)) + ":" + std::to_string(t.subAddress) + ":";
            for (std::uint8_t b : t.bytes) line += std::to_string(b) + " ";
            record.push_back(line + std::to_string(t.status));
        }
        return record;
    };
    const auto fast = run(0ns, nullptr);
    QStringList steps;
    const auto slow = run(3ms, &steps);
    EXPECT_GT(fast.size(), 112u);
    EXPECT_EQ(slow, fast);
    EXPECT_FALSE(steps.isEmpty());   // RESET's reads take longer than the busy window waits
}

// What arrives while a long operation runs waits for its end: a device
// change, a Register Map watch pass and the Fs poll all come after the
// Load's last transfer, none between its transfers.
TEST(SlowAdapter, DeviceChangesTheWatchAndThePollWaitForALongOperation) {
    THarnessOptions options;
    options.latency = 10ms;   // the Load's 27 writes: past the busy window's 200 ms
    TAppHarness h(options);
    ASSERT_TRUE(h.Start());
    const QString file = h.Dir() + "/long.cfg";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int s = 0x07; s <= 0x0E; ++s)
            f.write(QStringLiteral("X%1 42 \r\n").arg(s, 2, 16, QLatin1Char('0')).toLatin1());
        for (int s = 0xB2; s <= 0xC2; ++s) {
            f.write(QStringLiteral("X%1").arg(s, 2, 16).toLatin1());
            for (int b = 0; b < 20; ++b) f.write(" 00");
            f.write(" \r\n");
        }
    }
    ASSERT_TRUE(h.Click("SelectRegisterMap"));
    h.Get<QSpinBox>("RegisterMapIntervalSpin").setValue(10);
    h.Get<QPushButton>("RegisterMapWatchButton").click();
    TAppHarness::Pump();
    QTimer* poll = h.Main().FormatPanel().PollTimer();
    // Everything arrives with the Load's fourth write, once the busy window pumps events.
    int writes = 0;
    h.Board().onTransaction = [&](const TBusTransaction& t) {
        if (t.kind != TBusTransaction::Kind::Write || ++writes != 4) return;
        QTimer::singleShot(0, [] { PostDeviceChange(); });
        QTimer::singleShot(0, poll, [poll] { QMetaObject::invokeMethod(poll, "timeout"); });
    };
    h.ClearRecord();
    {
        TAnswerNextModal<QFileDialog> open([&](QFileDialog& d) {
            d.selectFile(file);
            QMetaObject::invokeMethod(&d, "accept");
        });
        ASSERT_TRUE(h.Click("ConfigFileL"));
    }
    h.Board().onTransaction = nullptr;
    const std::vector<TBusTransaction> record = h.Record();
    // The Load: 0x0F set, the file, 0x0F cleared; nothing else in between.
    const auto first = std::find_if(record.begin(), record.end(), [](const TBusTransaction& t) {
        return t.kind == TBusTransaction::Kind::Write && t.subAddress == 0x0F;
    });
    ASSERT_NE(first, record.end());
    const auto last = std::find_if(record.rbegin(), record.rend(), [](const TBusTransaction& t) {
        return t.kind == TBusTransaction::Kind::Write && t.subAddress == 0x0F;
    });
    for (auto it = first; it != last.base(); ++it)
        EXPECT_EQ(it->kind, TBusTransaction::Kind::Write)
            << "a read or a query inside the Load, register " << int(it->subAddress);
    // and they did come, after it.
    QTest::qWait(300);
    const std::vector<TBusTransaction> after = h.Record();
    const auto late = after.begin() + (last.base() - record.begin());
    EXPECT_TRUE(std::any_of(late, after.end(), [](const TBusTransaction& t) {
        return t.kind == TBusTransaction::Kind::ConnectionQuery;
    })) << "the device change was dropped";
    EXPECT_TRUE(std::any_of(late, after.end(), [](const TBusTransaction& t) {
        return t.kind == TBusTransaction::Kind::Read && t.subAddress != 0x00;
    })) << "the watch never read";
}

}   // namespace
