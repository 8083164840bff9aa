// Tools > Bus Capture: the live table of what crossed the adapter, its
// filter, Pause and Clear, and the two files it saves.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QTableView>

#include "AppHarness.h"
#include "link/capture/RecordingTransport.h"
#include "link/forms/BusCaptureForm.h"

namespace {

QString Cell(QTableView* table, int row, int column) { return table->model()->index(row, column).data().toString(); }

QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct BusCapture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(h.Start());
        ASSERT_NE(h.App().Capture(), nullptr);
        // Start-up ran with the window closed: nothing was recorded.
        EXPECT_EQ(h.App().Capture()->Records().Size(), 0u);
        ASSERT_TRUE(h.Click("SelectBusCapture"));
        form = h.App().BusCaptureForm();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(form->isVisible());
        table = h.Find<QTableView>("CaptureTable");
        ASSERT_NE(table, nullptr);
    }
    void Write(std::uint8_t subAddress, std::uint8_t value) {
        h.Image().SetBytes(subAddress, &value, 1);
        h.Image().SendRegister(subAddress);
        TAppHarness::Pump();
    }
    TAppHarness h;
    TBusCaptureForm* form = nullptr;
    QTableView* table = nullptr;
};

TEST_F(BusCapture, ShowsEveryTransferLiveAndFiltersBySubAddress) {
    Write(0x09, 0x2A);
    ASSERT_EQ(form->ShownRecords(), 1);
    EXPECT_EQ(Cell(table, 0, 1), "W");
    EXPECT_EQ(Cell(table, 0, 2), "0x1b");
    EXPECT_EQ(Cell(table, 0, 3), "09");
    EXPECT_EQ(Cell(table, 0, 4), "1");
    EXPECT_EQ(Cell(table, 0, 5), "2a");
    EXPECT_EQ(Cell(table, 0, 6), "ok");

    h.Image().ReadRegisterRange(0x00, 0xFE);
    TAppHarness::Pump();
    const int all = form->ShownRecords();
    EXPECT_GT(all, 20);
    EXPECT_EQ(Cell(table, all - 1, 1), "R");

    auto* filter = h.Find<QLineEdit>("CaptureFilterEdit");
    filter->setText("09");
    ASSERT_EQ(form->ShownRecords(), 2);   // the write and the read of 0x09
    EXPECT_EQ(Cell(table, 1, 1), "R");
    EXPECT_EQ(Cell(table, 1, 5), "2a");
    filter->setText("09 zz");   // not a list: the table stays as it was
    EXPECT_EQ(form->ShownRecords(), 2);
    EXPECT_FALSE(filter->styleSheet().isEmpty());
    filter->setText("");
    EXPECT_EQ(form->ShownRecords(), all);

    // A failure shows as such: the chip no longer acknowledges.
    h.Board().SetChipPowered(false);
    Write(0x0A, 0x01);
    EXPECT_EQ(Cell(table, all, 6), "NAK (1)");
}

TEST_F(BusCapture, PauseStopsRecordingClearEmptiesClosingSwitchesItOff) {
    Write(0x09, 0x01);
    ASSERT_TRUE(h.Click("CapturePauseButton"));
    EXPECT_TRUE(form->IsPaused());
    Write(0x09, 0x02);
    EXPECT_EQ(h.App().Capture()->Records().Size(), 1u);
    EXPECT_TRUE(h.Text("CaptureStatusLabel").endsWith("paused"));
    ASSERT_TRUE(h.Click("CapturePauseButton"));
    Write(0x09, 0x03);
    EXPECT_EQ(form->ShownRecords(), 2);

    ASSERT_TRUE(h.Click("CaptureClearButton"));
    EXPECT_EQ(form->ShownRecords(), 0);
    EXPECT_EQ(h.Text("CaptureStatusLabel"), "0 shown, 0 held, 0 dropped");

    ASSERT_TRUE(h.Click("CaptureCloseButton"));
    EXPECT_FALSE(h.App().Capture()->IsEnabled());
    Write(0x09, 0x04);
    EXPECT_EQ(h.App().Capture()->Records().Size(), 0u);
    ASSERT_TRUE(h.Click("SelectBusCapture"));   // reopened: recording again
    Write(0x09, 0x05);
    EXPECT_EQ(form->ShownRecords(), 1);
}

TEST_F(BusCapture, SavesTheShownRecordsAsCsvAndTheWrittenValuesAsAConfigFile) {
    Write(0x09, 0x11);
    Write(0x0A, 0x22);
    Write(0x09, 0x33);
    h.Image().ReadRegisterRange(0x0A, 0x0A);
    TAppHarness::Pump();
    h.Find<QLineEdit>("CaptureFilterEdit")->setText("09-0a");

    const QString csv = h.Dir() + "/capture.csv";
    ASSERT_EQ(form->SaveCsv(csv), "");
    const QList<QByteArray> lines = Contents(csv).split('\n');
    ASSERT_EQ(lines.size(), 6);   // header, four records, nothing after the last CR LF
    EXPECT_EQ(lines[0], "time_s,operation,address7,sub_address,count,bytes,call_result,status,duration_us\r");
    EXPECT_TRUE(lines[3].contains(",write,0x1b,0x09,1,33,0,0,")) << lines[3].toStdString();
    EXPECT_TRUE(lines[4].contains(",read,0x1b,0x0a,1,22,0,0,")) << lines[4].toStdString();

    const QString cfg = h.Dir() + "/written.cfg";
    ASSERT_EQ(form->SaveWrittenValues(cfg), "");
    const std::string name09 = h.Image().GetName(0x09);
    const std::string name0a = h.Image().GetName(0x0A);
    EXPECT_EQ(Contents(cfg).toStdString(), name09 + "\r\nX09 33 \r\n" + name0a + "\r\nX0a 22 \r\n");

    // The tool's own reader takes the file back.
    Write(0x09, 0x00);
    Write(0x0A, 0x00);
    h.Image().SendConfigFile(cfg.toStdString());
    EXPECT_EQ(h.Board().Register(0x09), std::vector<std::uint8_t>{0x33});
    EXPECT_EQ(h.Board().Register(0x0A), std::vector<std::uint8_t>{0x22});
}

// A place nobody may write, root included: below a regular file. The status
// names the file and the system's reason; the old file stays.
TEST_F(BusCapture, AFailedSaveSaysWhyInTheStatus) {
    Write(0x09, 0x11);
    TAppHarness::Pump();
    const QString blocker = h.Dir() + "/plain";
    QFile(blocker).open(QIODevice::WriteOnly);
    for (bool csv : {true, false}) {
        SCOPED_TRACE(csv);
        const QString target = blocker + (csv ? "/capture.csv" : "/written.cfg");
        form->Save(csv, target);
        EXPECT_TRUE(h.Text("CaptureStatusLabel").startsWith("ERROR: Writing File '" + target + "': Not a directory"))
            << h.Text("CaptureStatusLabel").toStdString();
    }
    EXPECT_EQ(Contents(blocker), "");
}

}   // namespace
