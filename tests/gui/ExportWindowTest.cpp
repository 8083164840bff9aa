// File > Export... and Bus Capture's Export Sequence...: the export window's
// sources, its preview and its save.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "AppHarness.h"
#include "link/forms/BusCaptureForm.h"
#include "model/SequenceFormats.h"
#include "model/forms/ExportForm.h"

namespace {

// An unreadable file yields a marker, not an empty array, so a failed save shows up as "<missing>"
// in the comparison.
QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Each test gets its own started harness. The two readers look their widget up on every call, so
// they return the text of the moment.
struct ExportWindow : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(h.Start()); }
    QString Preview() const { return h.Get<QPlainTextEdit>("ExportPreviewEdit").toPlainText(); }
    QString Status() const { return h.Get<QLabel>("ExportStatusLabel").text(); }
    TAppHarness h;
};

// The window exports what it shows: the register image's sequence, as
// tessavo-cli export would write it, previewed and saved the same.
TEST_F(ExportWindow, ExportsTheImageInTheChosenFormat) {
    const std::uint8_t volume = 0x2A;
    // Changes the image only; nothing is sent, so the export has to take the value from the image.
    h.Image().SetBytes(0x07, &volume, 1);
    ASSERT_TRUE(h.Click("SelectExport"));
    TExportForm* form = h.App().ExportForm();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->isVisible());
    EXPECT_TRUE(h.Get<QRadioButton>("ExportImageRadio").isChecked());
    EXPECT_FALSE(h.Get<QRadioButton>("ExportCaptureRadio").isEnabled());
    EXPECT_TRUE(Preview().startsWith("/*\n * QXA2740 configuration, exported by Tessavo."));

    // Chosen by position through the widget itself, so reordering the combo's entries breaks this
    // line.
    h.Get<QComboBox>("ExportFormatCombo").setCurrentIndex(2);   // JSON
    h.Get<QCheckBox>("ExportResetCheck").setChecked(true);
    // 0x36 is the 7-bit address 0x1b shifted left by one, the form without the shift being what
    // the i2ctransfer lines show. The true matches the ticked reset box.
    const std::string expected = SequenceText(
        TExportFormat::Json, SequenceFromImage(h.Image(), 0x36, {true, 0}, "the register image"), h.Image());
    EXPECT_EQ(form->Text(), expected);
    const QStringList lines = Preview().split('\n');
    // Text() holds the whole export while the preview is cut: kPreviewLines lines, then one line
    // counting the rest.
    EXPECT_EQ(lines.size(), TExportForm::kPreviewLines + 1);
    EXPECT_TRUE(lines.back().endsWith("more lines)")) << lines.back().toStdString();
    EXPECT_TRUE(Preview().contains("\"kind\": \"reset\""));

    const QString path = h.Dir() + "/out.json";
    // Save returns an empty string on success and a non-empty one on refusal.
    EXPECT_EQ(form->Save(path), "");
    EXPECT_EQ(Contents(path).toStdString(), expected);
    EXPECT_TRUE(Status().startsWith("Saved ")) << Status().toStdString();
}

TEST_F(ExportWindow, AConfigurationFileSourceThatCannotBeReadIsRefused) {
    ASSERT_TRUE(h.Click("SelectExport"));
    TExportForm* form = h.App().ExportForm();
    form->SetSource(TExportForm::Source::File, h.Dir() + "/missing.cfg");
    EXPECT_FALSE(h.Get<QPushButton>("ExportSaveButton").isEnabled());
    EXPECT_TRUE(Status().contains("missing.cfg")) << Status().toStdString();
    // Called directly, past the disabled button: Save itself must refuse, and must do so before
    // creating the output file.
    EXPECT_NE(form->Save(h.Dir() + "/out.h"), "");
    EXPECT_FALSE(QFile::exists(h.Dir() + "/out.h"));

    QFile cfg(h.Dir() + "/a.cfg");
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("X26 00 80 01 02 \r\nX07 12 \r\n");
    // Closing flushes the text to disk before the form reads it.
    cfg.close();
    form->SetFormat(TExportFormat::I2cTransfer);
    form->SetSource(TExportForm::Source::File, cfg.fileName());
    EXPECT_TRUE(h.Get<QPushButton>("ExportSaveButton").isEnabled());
    // w5 counts the register byte plus four data bytes, w2 the register byte plus one. The match
    // spans both commands, so 0x26 must come directly before 0x07, as in the file and not by
    // register number.
    EXPECT_TRUE(Preview().contains("w5@0x1b 0x26 0x00 0x80 0x01 0x02\ni2ctransfer -y \"$BUS\" w2@0x1b 0x07 0x12\n"))
        << Preview().toStdString();
}

// Export Sequence... takes the writes the capture shows, in their order,
// repeats included.
TEST_F(ExportWindow, BusCaptureExportsTheShownWritesInTheirOrder) {
    ASSERT_TRUE(h.Click("SelectBusCapture"));
    // Register 0x09 comes twice with different values, so sorting by register or keeping only the
    // last value would show.
    for (const auto& [sub, value] : {std::pair<std::uint8_t, std::uint8_t>{0x09, 0x2A}, {0x07, 0x11}, {0x09, 0x2B}}) {
        h.Image().SetBytes(sub, &value, 1);
        // SetBytes alone puts nothing on the bus; this send makes the write that is captured.
        h.Image().SendRegister(sub);
    }
    TAppHarness::Pump();
    ASSERT_TRUE(h.Get<QPushButton>("CaptureExportButton").isVisible());
    ASSERT_TRUE(h.Click("CaptureExportButton"));
    TExportForm* form = h.App().ExportForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(h.Get<QRadioButton>("ExportCaptureRadio").isChecked());
    form->SetFormat(TExportFormat::I2cTransfer);
    const std::string text = form->Text();
    EXPECT_NE(text.find("w2@0x1b 0x09 0x2a\n"), std::string::npos) << text;
    EXPECT_LT(text.find("0x09 0x2a"), text.find("0x07 0x11"));
    EXPECT_LT(text.find("0x07 0x11"), text.find("0x09 0x2b"));
    EXPECT_EQ(text.find("0x0f 0xff"), std::string::npos);   // recorded writes are not framed
}

}   // namespace
