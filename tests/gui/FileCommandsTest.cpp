// File > Load and Save As, RESET and REINIT on the simulated board.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <sstream>

#include "AnswerNextModal.h"
#include "AppHarness.h"

namespace {

using Writes = std::vector<std::string>;

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Answers the next visible window `name` (a file dialog or the overwrite
// window) once it opens: a file dialog takes `file` (empty: cancel), the
// overwrite window the button `file` names.
void AnswerNext(const QString& name, const QString& file, QStringList* seen = nullptr) {
    QTimer::singleShot(5, [=] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != name || !w->isVisible()) continue;
            if (seen) *seen << name;
            if (auto* d = qobject_cast<QFileDialog*>(w)) {
                if (file.isEmpty()) {
                    d->reject();
                } else {
                    // As a user types it: the list's own selection may still be
                    // catching up with the directory being read.
                    d->setDirectory(QFileInfo(file).absolutePath());
                    d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QFileInfo(file).fileName());
                    // Accept only what was typed: a directory read that ends
                    // now may still put another name into the box.
                    const QStringList chosen = d->selectedFiles();
                    if (chosen.isEmpty() ||
                        QFileInfo(chosen.constFirst()).completeBaseName() != QFileInfo(file).completeBaseName()) {
                        AnswerNext(name, file, seen);
                        return;
                    }
                    QMetaObject::invokeMethod(d, "accept");
                }
            } else if (auto* b = w->findChild<QPushButton*>(file)) {
                b->click();
            }
            return;
        }
        AnswerNext(name, file, seen);
    });
}

// The first reset pulse, read or write of a record.
TBusTransaction::Kind FirstTransfer(const std::vector<TBusTransaction>& record) {
    for (const TBusTransaction& t : record)
        if (t.kind != TBusTransaction::Kind::ConnectionQuery) return t.kind;
    return TBusTransaction::Kind::ConnectionQuery;
}

std::string ImageText(TConfigDataUnit& image) {
    std::ostringstream text;
    image.WriteConfigStream(text);
    return text.str();
}

}   // namespace

TEST(FileCommands, CancelledLoadStillSetsAndClearsLoadControl) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    h.ClearRecord();
    AnswerNext("OpenDialog1", {});
    ASSERT_TRUE(h.Click("ConfigFileL"));
    EXPECT_EQ(h.WriteList(), (Writes{"0f:ff ff ff ff", "0f:00 00 00 00"}));
    EXPECT_EQ(h.ReadList(), std::vector<int>{0x00});   // the refresh's sample-rate read
}

TEST(FileCommands, LoadSendsTheFileInOrderAndRefreshes) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    const QString file = h.Dir() + "/my setup.cfg";
    QByteArray q1 = "Q1 ";
    for (int i = 0; i < 20; ++i) q1 += "11 ";
    WriteFile(file, "!Load\r\nX0f 12 34 56 78 \r\n!Channel 2\r\nX09 60 \r\n" + q1 + "\r\n");
    h.ClearRecord();
    AnswerNext("OpenDialog1", file);
    ASSERT_TRUE(h.Click("ConfigFileL"));
    // 0x0F is cleared last; the refresh then moves the channel-2 bar and sends it back.
    EXPECT_EQ(h.WriteList(), (Writes{"0f:ff ff ff ff", "0f:12 34 56 78", "09:60", "0f:00 00 00 00", "09:60"}));
    EXPECT_EQ(h.Get<QSlider>("Ch2VTrackBar").value(), 0x60);
    EXPECT_EQ(h.Image().GetBytes(0x23)[19], 0x11);   // stored, never sent
    EXPECT_EQ(h.Get<QFileDialog>("OpenDialog1").directory().absolutePath(), h.Dir());
}

TEST(FileCommands, SaveAsAsksBeforeReplacing) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    const QString file = h.Dir() + "/saved.cfg";
    WriteFile(file, "old\r\n");
    QStringList seen;
    const auto files = [&] { return QDir(h.Dir()).entryList(QDir::Files | QDir::Hidden); };
    const QStringList before = files();

    AnswerNext("SaveDialog1", file);
    AnswerNext("FileExistsForm", "NoButton", &seen);
    ASSERT_TRUE(h.Click("ConfigFileS"));
    EXPECT_EQ(ReadFile(file), "old\r\n");
    EXPECT_EQ(files(), before);   // no temporary file left behind

    AnswerNext("SaveDialog1", file);
    AnswerNext("FileExistsForm", "YesButton", &seen);
    ASSERT_TRUE(h.Click("ConfigFileS"));
    EXPECT_EQ(ReadFile(file).toStdString(), ImageText(h.Image()));
    EXPECT_EQ(seen, (QStringList{"FileExistsForm", "FileExistsForm"}));

    // A new name gets the lower-case suffix; a cancelled dialog writes nothing.
    AnswerNext("SaveDialog1", h.Dir() + "/fresh");
    ASSERT_TRUE(h.Click("ConfigFileS"));
    EXPECT_TRUE(QFile::exists(h.Dir() + "/fresh.cfg"));
    const QStringList beforeCancel = files();
    AnswerNext("SaveDialog1", {});
    ASSERT_TRUE(h.Click("ConfigFileS"));
    EXPECT_EQ(files(), beforeCancel);
}

TEST(FileCommands, ResetReadsTheChipBack) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    h.ClearRecord();
    ASSERT_TRUE(h.Click("RESETsuiButton"));
    std::vector<int> expected;
    for (int s = 0x00; s <= 0xFE; ++s) expected.push_back(s);
    expected.push_back(0x00);   // the refresh's own read
    EXPECT_EQ(h.ReadList(), expected);
    EXPECT_EQ(FirstTransfer(h.Record()), TBusTransaction::Kind::ResetPulse);
}

TEST(FileCommands, ReinitRestoresTheStateBeforeTheReset) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    const QString temp = h.Dir() + "/QXA2740TempFile.cfg";
    WriteFile(temp, "!old\r\nX08 11 \r\n");   // replaced without a question
    h.Get<QSlider>("Ch1VTrackBar").setValue(100);
    h.ClearRecord();
    ASSERT_TRUE(h.Click("REINITsuiButton"));

    const auto record = h.Record();
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(FirstTransfer(record), TBusTransaction::Kind::ResetPulse);
    const Writes writes = h.WriteList();
    int saved = 0;
    for (int i = 0; i < 256; ++i) {
        const int s = h.Image().GetSubAddress(i);
        saved += s >= 0 && TConfigDataUnit::IsSavedRegister(s);
    }
    EXPECT_EQ(writes.size(), std::size_t(saved));   // every saved register once, nothing moved after
    EXPECT_NE(std::find(writes.begin(), writes.end(), "08:64"), writes.end());
    EXPECT_EQ(h.Board().Register(0x08), std::vector<std::uint8_t>{0x64});
    EXPECT_EQ(ReadFile(temp).toStdString(), ImageText(h.Image()));
    // What the file does not restore is read back, then the refresh's own read.
    std::vector<int> reads;
    for (int s = 0x00; s <= 0xFF; ++s)
        if (!TConfigDataUnit::IsSavedRegister(s) && h.Image().FindIndex(s) != -1) reads.push_back(s);
    reads.push_back(0x00);
    EXPECT_EQ(h.ReadList(), reads);
}

// The registers the panels write beyond 0x23 (second biquad, output routing,
// gain compensation) survive Save As then Load, and REINIT.
TEST(FileCommands, SaveAsAndReinitKeepWhatThePanelsSet) {
    const struct {
        std::uint8_t sub;
        std::vector<std::uint8_t> value;
    } cases[] = {
        {0x24, std::vector<std::uint8_t>(20, 0x5A)},
        {0x25, {0x01, 0x23, 0x45, 0x40}},   // PWM3 routed to channel 5 among others
        {0x26, {0x00, 0x81, 0x22, 0x33}},
        {0x28, {0x00, 0x7F, 0x10, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.sub));
        TAppHarness h;
        ASSERT_TRUE(h.Start());
        const auto set = [&](const std::vector<std::uint8_t>& bytes) {
            h.Image().SetBytes(c.sub, bytes.data(), bytes.size());
            h.Image().SendRegister(c.sub);
            h.Main().RefreshDisplay();
        };
        const auto image = [&] {
            const std::uint8_t* b = h.Image().GetBytes(c.sub);
            return std::vector<std::uint8_t>(b, b + h.Image().GetByteCountOf(c.sub));
        };
        set(c.value);
        const QString file = h.Dir() + "/kept.cfg";
        AnswerNext("SaveDialog1", file);
        ASSERT_TRUE(h.Click("ConfigFileS"));
        set(std::vector<std::uint8_t>(c.value.size(), 0x00));
        AnswerNext("OpenDialog1", file);
        ASSERT_TRUE(h.Click("ConfigFileL"));
        EXPECT_EQ(image(), c.value);
        EXPECT_EQ(h.Board().Register(c.sub), c.value);

        ASSERT_TRUE(h.Click("REINITsuiButton"));
        EXPECT_EQ(image(), c.value);
        EXPECT_EQ(h.Board().Register(c.sub), c.value);
    }
}

// The output routing set on the panel: REINIT leaves the panel, the image
// and the chip agreeing; a register REINIT does not restore is taken from the chip.
TEST(FileCommands, ReinitLeavesImageAndChipEqual) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.Click("OutputMuxButton0x25PWM3_Ch5"));
    h.Image().SetBytes(0x27, std::array<std::uint8_t, 4>{0x12, 0x34, 0x56, 0x78}.data(), 4);   // never saved
    ASSERT_TRUE(h.Click("REINITsuiButton"));
    for (int i = 0; i < 256; ++i) {
        const int s = h.Image().GetSubAddress(i);
        if (s < 0 || s == 0x0F) continue;
        const std::uint8_t* b = h.Image().GetBytes(s);
        EXPECT_EQ(std::vector<std::uint8_t>(b, b + h.Image().GetByteCountOf(s)), h.Board().Register(s))
            << std::hex << s;
    }
    EXPECT_TRUE(h.Get<QRadioButton>("OutputMuxButton0x25PWM3_Ch5").isChecked());
}

// A file from before those registers were saved leaves them as they are.
TEST(FileCommands, LoadOfAnOlderFileLeavesTheNewerRegisters) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.Click("OutputMuxButton0x25PWM3_Ch5"));
    const std::vector<std::uint8_t> routing = h.Board().Register(0x25);
    const QString file = h.Dir() + "/old.cfg";
    WriteFile(file, "!Channel 1 Volume\r\nX08 40 \r\n");
    AnswerNext("OpenDialog1", file);
    ASSERT_TRUE(h.Click("ConfigFileL"));
    EXPECT_EQ(h.Board().Register(0x25), routing);
    EXPECT_EQ(std::vector<std::uint8_t>(h.Image().GetBytes(0x25), h.Image().GetBytes(0x25) + 4), routing);
    EXPECT_TRUE(h.Get<QRadioButton>("OutputMuxButton0x25PWM3_Ch5").isChecked());
}

// A temporary file that cannot be replaced never sends an older one's values.
TEST(FileCommands, ReinitWithAnUnwritableTemporaryFileSendsTheCurrentState) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    const QString temp = h.Dir() + "/QXA2740TempFile.cfg";
    WriteFile(temp, "!stale\r\nX08 11 \r\n");
    h.Get<QSlider>("Ch1VTrackBar").setValue(100);
    h.ClearRecord();

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    tiny.rlim_cur = 64;   // the save fails part way, as on a full disk
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const bool clicked = h.Click("REINITsuiButton");
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(clicked);

    EXPECT_EQ(ReadFile(temp), "!stale\r\nX08 11 \r\n");
    EXPECT_EQ(h.Text("HelpfulCommentsLabel"), "ERROR: Writing File '" + temp + "': File too large");
    const Writes writes = h.WriteList();
    EXPECT_NE(std::find(writes.begin(), writes.end(), "08:64"), writes.end());
    EXPECT_EQ(std::find(writes.begin(), writes.end(), "08:11"), writes.end());
    EXPECT_EQ(h.Board().Register(0x08), std::vector<std::uint8_t>{0x64});
}

// A link planted at the temporary file's name (in a shared application
// directory) is refused, never followed: the file it names is untouched,
// and REINIT still restores what was set, from the text it saved.
TEST(FileCommands, ReinitNeverWritesThroughALinkAtItsTemporaryFile) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.path() + "/victim.cfg";
    WriteFile(victim, "!victim\r\nX08 11 \r\n");
    const QString temp = h.Dir() + "/QXA2740TempFile.cfg";
    ASSERT_TRUE(QFile::link(victim, temp));
    h.Get<QSlider>("Ch1VTrackBar").setValue(100);
    ASSERT_TRUE(h.Click("REINITsuiButton"));
    EXPECT_EQ(ReadFile(victim), "!victim\r\nX08 11 \r\n");
    EXPECT_TRUE(QFileInfo(temp).isSymLink());
    EXPECT_EQ(h.Text("HelpfulCommentsLabel"), "ERROR: Writing File '" + temp + "': Too many levels of symbolic links");
    EXPECT_EQ(h.Board().Register(0x08), std::vector<std::uint8_t>{0x64});
}

// Where nobody may write, root included (below a regular file), the comment
// line names the file and the system's reason, and what was there stays.
TEST(FileCommands, AFailedSaveAsSaysWhy) {
    TAppHarness h;
    ASSERT_TRUE(h.Start());
    WriteFile(h.Dir() + "/plain", "kept");
    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {h.Dir() + "/plain/new.cfg", "Not a directory"},
        {h.Dir() + "/plain/new", "Not a directory"},   // the suffix is added first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        h.Main().SetComment("Initialized OK");
        TAnswerNextModal<QFileDialog> answer([&](QFileDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(c.path);
            static_cast<QDialog&>(d).accept();
        });
        ASSERT_TRUE(h.Click("ConfigFileS"));
        EXPECT_TRUE(answer.Answered());
        const QString file = c.path.endsWith(".cfg") ? c.path : c.path + ".cfg";
        EXPECT_EQ(h.Text("HelpfulCommentsLabel"), "ERROR: Writing File '" + file + "': " + c.reason);
    }
    EXPECT_EQ(ReadFile(h.Dir() + "/plain"), "kept");
}

// A map that makes 0x0F longer than five bytes gets all of it set and cleared.
TEST(FileCommands, LoadControlAsLongAsTheMapSays) {
    THarnessOptions o;
    o.prepareDir = [](const QString& dir) {
        QByteArray map = ReadFile(dir + "/QXA2740.addr");
        ASSERT_TRUE(map.contains("#15 0F 4"));
        map.replace("#15 0F 4", "#15 0F 8");
        WriteFile(dir + "/QXA2740.addr", map);
    };
    TAppHarness h(o);
    ASSERT_TRUE(h.Start());
    h.ClearRecord();
    AnswerNext("OpenDialog1", {});
    ASSERT_TRUE(h.Click("ConfigFileL"));
    EXPECT_EQ(h.WriteList(), (Writes{"0f:ff ff ff ff ff ff ff ff", "0f:00 00 00 00 00 00 00 00"}));
}
