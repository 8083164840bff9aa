// The whole application, in-process and offscreen, on a real kernel's
// i2c-stub (chip at 0x1B on /dev/i2c-0), inside the virtual machine that
// run-vm.sh boots, or on a USB adapter that adapter_emulator presents.
// Each step acts through the harness, as a user would, and checks what the
// window shows and what the chip holds: busybox reads the stub's registers;
// the emulator keeps its chip's registers in STATE_DIR/chip.
//   kernel_app_test [ADAPTER_OPTION [STATE_DIR]]
// Ends with "N passed, N failed".
//
// Steps are rows: a step that clicks a control of another panel is one more
// row with the control's objectName and the register it must change on the
// stub.
#include <QApplication>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "AppHarness.h"
#include "VmChecks.h"
#include "app/Application.h"
#include "link/transports/LinuxI2cTransport.h"
#include "link/transports/TransportFactory.h"

namespace {

using vm::Hex;

std::string stateDir;   // empty on i2c-stub

// Byte i of register sub on the emulated chip, as i2cget prints it.
std::string EmulatedByte(unsigned sub, std::size_t i) {
    QFile f(QString::fromStdString(stateDir + "/chip"));
    if (!f.open(QIODevice::ReadOnly)) return "(no chip file)";
    QTextStream in(&f);
    const QString key = QStringLiteral("%1:").arg(sub, 2, 16, QLatin1Char('0'));
    while (!in.atEnd()) {
        const QStringList words = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.value(0) != key) continue;
        return i + 1 < static_cast<std::size_t>(words.size()) ? "0x" + words[static_cast<int>(i) + 1].toStdString()
                                                              : "(none)";
    }
    return "(no register)";
}

// The chip holds these bytes from sub onwards (the stub: at sub, sub + 1,
// ...; the emulated chip: in register sub).
bool StubHolds(unsigned sub, const std::vector<unsigned>& bytes, std::string& seen) {
    bool same = true;
    seen.clear();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::string b = stateDir.empty() ? vm::StubByte(0, sub + static_cast<unsigned>(i)) : EmulatedByte(sub, i);
        seen += (i ? " " : "") + b;
        same = same && b == Hex(bytes[i]);
    }
    return same;
}

bool ImageHolds(TConfigDataUnit& image, unsigned sub, const std::vector<unsigned>& bytes) {
    const std::uint8_t* held = image.GetBytes(static_cast<std::int32_t>(sub));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (held[i] != bytes[i]) return false;
    return true;
}

std::string StatusText(TAppHarness& h) {
    return "status \"" + h.Text(QStringLiteral("LabelStatusUnits")).toStdString() + "\" " +
           h.Colour(QStringLiteral("LabelStatusUnits")).toStdString() + ", USB Check \"" +
           h.Text(QStringLiteral("StatusPanel0")).toStdString() + "\"";
}

bool StatusOk(TAppHarness& h) {
    return h.Text(QStringLiteral("LabelStatusUnits")) == QStringLiteral("OK") &&
           h.Colour(QStringLiteral("LabelStatusUnits")) == QStringLiteral("#00ff00");
}

struct Register {
    unsigned sub;
    std::vector<unsigned> bytes;
};

// A configuration file of single registers, spaced so that the stub's
// auto-increment does not run one into the next.
const std::vector<Register> kSent = {{0x07, {0x33}}, {0x08, {0x44}}, {0x20, {0x11, 0x22, 0x33, 0x44}}};

const char* const kConfig =
    "!Master Volume\r\nX07 33 \r\n"
    "!Channel 1 Volume\r\nX08 44 \r\n"
    "!\r\nX20 11 22 33 44 \r\n";

}   // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string adapter = argc > 1 ? argv[1] : "/dev/i2c-0";
    if (argc > 2) stateDir = argv[2];
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication application(argc, argv);

    // What the chip holds before start-up: the image must show it.
    std::string bus = "0";
    if (adapter.rfind("name=", 0) == 0) {
        TI2cAdapterEntry found;
        auto kernel = SystemKernel();
        if (FindI2cAdapter(*kernel, adapter.substr(5), found) == 0) bus = std::to_string(found.number);
    }
    vm::Sh("i2cset -y " + bus + " 0x1b 0x07 0x5a");

    THarnessOptions options;
    options.transport = [adapter] {
        std::string error;
        return CreateTransport(adapter, error);
    };
    options.prepareDir = [](const QString& dir) {
        QFile f(dir + "/kernel.cfg");
        if (f.open(QIODevice::WriteOnly)) f.write(kConfig);
    };
    TAppHarness h(options);

    struct Step {
        const char* title;
        std::function<void()> act;
        std::function<void()> check;
    };
    const std::vector<Step> steps = {
        {"start-up on the Linux transport",
         [&] { CHECK(h.Start(), "started on " + adapter + (h.StartError().empty() ? "" : ": " + h.StartError())); },
         [&] {
             CHECK(StatusOk(h) && h.Text(QStringLiteral("StatusPanel0")) == QStringLiteral("Connected to USB"),
                   StatusText(h));
             CHECK(ImageHolds(h.Image(), 0x07, {0x5A}), "the image was read from the chip (0x07 is 0x5a)");
         }},
        {"a configuration file sent through the image", [&] { h.Image().SendConfigFile("kernel.cfg"); },
         [&] {
             CHECK(StatusOk(h), StatusText(h));
             for (const Register& r : kSent) {
                 std::string seen;
                 CHECK(StubHolds(r.sub, r.bytes, seen), "the chip holds " + seen + " from " + Hex(r.sub));
             }
         }},
        {"RESET clicked", [&] { CHECK(h.Click(QStringLiteral("RESETsuiButton")), "RESET clicked"); },
         [&] {
             CHECK(StatusOk(h), StatusText(h));
             for (const Register& r : kSent)
                 CHECK(ImageHolds(h.Image(), r.sub, r.bytes), "the image read " + Hex(r.sub) + " back from the chip");
         }},
        {"a volume change by a click: the volume panel, then channel 1's 0 dB button",
         [&] {
             CHECK(h.Click(QStringLiteral("Vol1suiButton")) && h.Click(QStringLiteral("Ch1VZerosuiButton")),
                   "VOL and Ch1's 0 dB button clicked");
         },
         [&] {
             CHECK(StatusOk(h), StatusText(h));
             std::string seen;
             CHECK(StubHolds(0x08, {0x30}, seen) && h.Text(QStringLiteral("Ch1VdBLabel")) == QStringLiteral("0"),
                   "Ch1 shows " + h.Text(QStringLiteral("Ch1VdBLabel")).toStdString() + " dB, the chip holds " + seen +
                       " at 0x08");
         }},
    };
    for (const Step& s : steps) {
        std::printf("# %s\n", s.title);
        s.act();
        TAppHarness::Pump();
        if (!h.StartError().empty()) break;
        s.check();
    }
    h.Stop();
    return vm::Summary();
}
