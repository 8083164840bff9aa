// The users guide's pictures of the status strip in its states, drawn by the
// program itself on the simulated board: the chip that forgot (Watch the
// Chip's finding), the strip after RESTORE, a rate kept over a link in
// error, and USB Error.
//   guide_shots OUTPUT_DIR     (run from an application directory holding data/)
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/Application.h"
#include "app/ChipWatchTimer.h"
#include "app/MainUnit.h"
#include "app/Tessavo.h"
#include "link/I2cunit.h"
#include "link/sim/SimulatedBoard.h"
#include "link/transports/TransportFactory.h"
#include "model/ChipWatch.h"
#include "model/ConfigDataUnit.h"
#include "model/SafeFileWriter.h"

namespace {

void RunUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while ((!done || !done()) && clock.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

}   // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: guide_shots OUTPUT_DIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    TApplication application(argc, argv);
    std::string error;
    TTessavoOptions options;
    options.transport = CreateTransport("sim", error);
    options.watchHotplug = false;
    TTessavo tessavo(std::move(options));
    tessavo.Show();
    TMainForm& main = *tessavo.MainForm();
    tessavo.ChipWatch().Watch().SetBusShare(1.0);
    auto* strip = main.findChild<QWidget*>(QStringLiteral("PanelDVDDisplay"));
    auto shoot = [&](const char* name) {
        RunUntil({}, 300);
        const QString file = out + QLatin1Char('/') + QLatin1String(name);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        strip->grab().save(&buffer, "PNG");
        TSafeFileWriter writer;
        if (writer.Open(QFile::encodeName(file).toStdString())) {
            writer.Stream().write(png.constData(), png.size());
            if (writer.Commit()) return;
        }
        std::fprintf(stderr, "guide_shots: cannot write %s: %s\n", qPrintable(file), writer.Failure().c_str());
    };
    auto* differ = main.findChild<QWidget*>(QStringLiteral("LabelDifferUnits"));

    // A change, then the chip powered off and on at once.
    main.findChild<QSlider*>(QStringLiteral("MasterVTrackBar"))->setValue(100);
    main.findChild<QSlider*>(QStringLiteral("Ch3VTrackBar"))->setValue(40);
    RunUntil({}, 3000);
    tessavo.Board()->SetChipPowered(false);
    tessavo.Board()->SetChipPowered(true);
    RunUntil([&] { return !differ->isHidden(); }, 20000);
    shoot("status-chip-differs.png");
    main.findChild<QPushButton*>(QStringLiteral("RestoreChipButton"))->click();
    shoot("status-restored.png");

    // The link in error: the rate stays as last read, drawn as stale.
    tessavo.ChipWatch().SetOn(false);
    tessavo.Board()->SetChipPowered(false);
    main.ConfigData().SendRegister(0x09);
    main.RefreshStatusStrip();
    shoot("status-stale-rate.png");
    tessavo.Board()->SetChipPowered(true);
    main.findChild<QPushButton*>(QStringLiteral("RESETsuiButton"))->click();
    tessavo.Board()->SetAdapterPlugged(false);
    tessavo.Link().CheckConnection();
    main.ConfigData().SendRegister(0x09);
    main.UpdateStatusLabel();
    shoot("status-usb-error.png");
    return 0;
}
