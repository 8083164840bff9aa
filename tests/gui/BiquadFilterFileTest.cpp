// The designer's "Open Filter File..." and "Save Filter File..." through the
// whole application: another program's filter list onto the chip (exactly
// its two biquads), and the biquads written out for it again.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "AppHarness.h"
#include "DesignerFixture.h"
#include "controls/forms/BiquadDesignerForm.h"
#include "controls/forms/BiquadPanel.h"
#include "controls/forms/ControlRules.h"
#include "core/Conversions.h"
#include "dsp/BiquadFit.h"
#include "dsp/FilterFile.h"

namespace {

const char* const kWindow = "BiquadDesignerForm";

// The tests never show a file dialog: each replaces an asker, which is reached through the class
// and so is not tied to one window, with a function that returns a ready answer. SetUp hands both
// askers to Keep before any test changes them, then opens the designer.
class BiquadFilterFile : public TDesignerTest {
protected:
    void SetUp() override {
        Keep(TBiquadDesignerForm::OpenFilterNameAsker());
        Keep(TBiquadDesignerForm::SaveFilterNameAsker());
        TDesignerTest::SetUp();
        // A fatal assertion in the base SetUp ends only that function, so without this check the
        // click would go through a harness that may not have been set up.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(harness->Click("EQDesignsuiButton"));
    }
    // Binary mode keeps the newlines exactly as given. The temporary stream closes at the end of
    // its statement, so the file is complete before its path is returned.
    QString Write(const char* name, const std::string& text) {
        const QString path = harness->Dir() + "/" + name;
        std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary) << text;
        return path;
    }
    // The path is captured by value because the asker outlives this call. With a file that needs a
    // refit, this returns while the import is still running.
    void Opens(const QString& path) {
        TBiquadDesignerForm::OpenFilterNameAsker() = [path](QWidget*, const QString&) { return path; };
        ASSERT_TRUE(harness->Click("DesignOpenFilterFileButton"));
    }
    TBiquadDesignerForm& Designer() { return harness->Get<TBiquadDesignerForm>(kWindow); }
};

// Two filters for two biquads, so each gets its own and no refit is needed.
const std::string kTwo = "Filter 1: ON PK Fc 45 Hz Gain -6.0 dB Q 5.00\nFilter 2: ON HSC Fc 3000 Hz Gain -2 dB Q 0.7\n";

TEST_F(BiquadFilterFile, OpenedFileGoesToBothBiquadsByToGridAndApply) {
    const double fs = Designer().Request().fs;
    // The expected words come from the core functions at the window's own rate; another rate would
    // give other coefficients.
    const TFilterImport expected = ImportFilters(ParseFilterFile(kTwo), fs);
    ASSERT_TRUE(expected.ok());
    Opens(Write("room.txt", kTwo));
    EXPECT_TRUE(Designer().HoldsImport());
    const QString report = harness->Text("DesignReportLabel");
    EXPECT_TRUE(report.startsWith("room.txt (Equalizer APO parametric EQ), 2 filters at 48000 Hz:"))
        << report.toStdString();
    EXPECT_TRUE(report.contains("line 1: ON PK Fc 45 Hz Gain -6.0 dB Q 5.00 -> peaking")) << report.toStdString();

    // Clearing first leaves only this click's writes. Comparing whole lists also checks the order,
    // 0x23 before 0x24, and that nothing else is sent.
    harness->ClearRecord();
    ASSERT_TRUE(harness->Click("DesignToGridApplyButton"));
    EXPECT_EQ(harness->WriteList(), (std::vector<std::string>{"23:" + HexText(expected.biquads[0].bytes),
                                                              "24:" + HexText(expected.biquads[1].bytes)}));
    EXPECT_EQ(harness->Text("HelpfulCommentsLabel"), "Design sent to both biquads");

    // Written out again in another format, the same words come back.
    const QString out = harness->Dir() + "/biquads.yml";
    TBiquadDesignerForm::SaveFilterNameAsker() = [out](QWidget*, const QString&) {
        return std::pair<QString, TFilterFormat>(out, TFilterFormat::CamillaDsp);
    };
    ASSERT_TRUE(harness->Click("DesignSaveFilterFileButton"));
    EXPECT_EQ(harness->Text("HelpfulCommentsLabel"), "Saved " + out);
    const TFilterFileRead back = ReadFilterFile(QFile::encodeName(out).toStdString());
    ASSERT_TRUE(back.ok()) << back.error;
    ASSERT_EQ(back.filters.size(), 2u);
    EXPECT_TRUE(back.filters[0].design && back.filters[1].design);   // as parameters, not coefficients
    const TFilterImport again = ImportFilters(back, fs);
    // Equal bytes show that the written parameters kept enough precision to round to the same
    // words.
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(again.biquads[i].bytes, expected.biquads[i].bytes);

    // A design change drops the import: To Grid places the design again.
    Designer().DesignChanged();
    EXPECT_FALSE(Designer().HoldsImport());
}

// More filters than biquads are refit off the window's thread; the window
// stays live meanwhile and shows the refit when it is done.
TEST_F(BiquadFilterFile, ARefitRunsInTheBackground) {
    const std::string four =
        "Filter 1: ON PK Fc 45 Hz Gain -6 dB Q 5\nFilter 2: ON PK Fc 110 Hz Gain -3.5 dB Q 3\n"
        "Filter 3: ON HSC Fc 4000 Hz Gain -2 dB Q 0.7\nFilter 4: ON LSC Fc 40 Hz Gain 3 dB Q 0.7\n";
    // This runs the whole refit here first, so the comparison below relies on the same input
    // giving the same words on the worker thread.
    const TFilterImport expected = ImportFilters(ParseFilterFile(four), Designer().Request().fs);
    ASSERT_TRUE(expected.ok() && expected.refit);
    Opens(Write("four.txt", four));
    EXPECT_TRUE(Designer().Importing());
    EXPECT_FALSE(harness->Get<QPushButton>("DesignOpenFilterFileButton", kWindow).isEnabled());
    // qWaitFor keeps processing events while it polls, where a plain sleep would block the
    // window's thread. It gives up after 120000 ms, two minutes.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !Designer().Importing(); }, 120000));
    ASSERT_TRUE(Designer().HoldsImport());
    EXPECT_TRUE(harness->Text("DesignReportLabel").contains("4 filter sections refit onto BQ1 and BQ2"));
    EXPECT_TRUE(harness->Get<QPushButton>("DesignOpenFilterFileButton", kWindow).isEnabled());
    harness->ClearRecord();
    ASSERT_TRUE(harness->Click("DesignToGridApplyButton"));
    EXPECT_EQ(harness->WriteList(), (std::vector<std::string>{"23:" + HexText(expected.biquads[0].bytes),
                                                              "24:" + HexText(expected.biquads[1].bytes)}));
}

TEST_F(BiquadFilterFile, ARefusedFileChangesNothingAndSaysWhy) {
    // Kept to show that a refused file leaves the report as it was; the reason goes to the
    // comments label instead.
    const QString report = harness->Text("DesignReportLabel");
    Opens(Write("bad.txt", "Filter 1: ON PK Fc 45 Hz Gain -6 dB\n"));
    EXPECT_FALSE(Designer().HoldsImport());
    EXPECT_EQ(harness->Text("DesignReportLabel"), report);
    EXPECT_EQ(harness->Text("HelpfulCommentsLabel"),
              "Could not import bad.txt: " + harness->Dir() + "/bad.txt: line 1: PK needs Q");

    // Words that no design makes cannot go into a parametric file.
    std::array<std::uint8_t, 20> odd = PassThroughBiquad().bytes;
    // Each coefficient takes four bytes, high byte first, so index 5 is the second byte of b1. In
    // 5.23 format 0x12 there is worth 0x120000 / 2^23 = 0.140625.
    odd[5] = 0x12;
    harness->Image().SetBytes(0x23, odd.data(), 20);
    TBiquadDesignerForm::SaveFilterNameAsker() = [this](QWidget*, const QString&) {
        return std::pair<QString, TFilterFormat>(harness->Dir() + "/x.txt", TFilterFormat::Apo);
    };
    ASSERT_TRUE(harness->Click("DesignSaveFilterFileButton"));
    EXPECT_TRUE(harness->Text("HelpfulCommentsLabel").startsWith("Not saved: BQ1 is known only by its words"));
    // The refusal has to come before the file is created, so not even an empty one is left.
    EXPECT_FALSE(QFile::exists(harness->Dir() + "/x.txt"));
}

}   // namespace
