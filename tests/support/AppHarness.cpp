/*
 * Runs the application in a temporary directory of its own and turns its windows and bus traffic
 * into plain values a test can compare. The constructor only fills the directory; Start moves into
 * it, hands a simulated board to the application and keeps a bare pointer to that board. Writes,
 * Record and the lists built on them read through this pointer and come back empty while it is
 * null.
 */
#include "AppHarness.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>

#include "core/Lifecycle.h"

TAppHarness::TAppHarness(THarnessOptions opts) : options(std::move(opts)) {
    savedCwd = QDir::currentPath();
    dirPath = tempDir.path();
    const QString data = QStringLiteral(TESSAVO_DATA_DIR);
    if (options.copyMap) QFile::copy(data + "/QXA2740.addr", dirPath + "/QXA2740.addr");
    if (options.copyInitFile) QFile::copy(data + "/QXA2740Init.cfg", dirPath + "/QXA2740Init.cfg");
    if (options.copyEqFiles)
        for (const QString& eq : QDir(data).entryList({QStringLiteral("*.EQ2740")}, QDir::Files))
            QFile::copy(data + "/" + eq, dirPath + "/" + eq);
    // Runs after the copies, so it can change or remove the sample files as well as add to them.
    if (options.prepareDir) options.prepareDir(dirPath);
}

TAppHarness::~TAppHarness() {
    // The application goes while its directory is still current; the working directory is then put
    // back before tempDir, a member, is destroyed.
    Stop();
    QDir::setCurrent(savedCwd);
}

bool TAppHarness::Start() {
    QDir::setCurrent(dirPath);
    auto sim = std::make_unique<TSimulatedBoard>();
    // Taken before sim is moved away below; the application's options own the board from then on.
    board = sim.get();
    for (const auto& [subAddress, bytes] : options.powerUp) board->SetPowerUpValue(subAddress, bytes);
    board->SetLatency(options.latency);
    if (options.prepareBoard) options.prepareBoard(*board);
    // Set before the application is built, so that start-up events reach the journal too.
    lifecycle::Recorder() = [this](const std::string& e) { journal.push_back(e); };
    TTessavoOptions appOptions;
    appOptions.transport = std::move(sim);
    if (options.transport) {
        // This assignment destroys the simulated board, hence the null pointer.
        appOptions.transport = options.transport();
        board = nullptr;
    }
    appOptions.watchHotplug = false;
    appOptions.watchChip = options.watchChip;
    try {
        app = std::make_unique<TTessavo>(std::move(appOptions));
    } catch (const std::exception& e) {
        startError = e.what();
        board = nullptr;
        return false;
    }
    return true;
}

void TAppHarness::Stop() {
    // The recorder is cleared only after this, so shutdown events are still journalled; it
    // captures this and must not outlive the harness.
    app.reset();
    board = nullptr;
    lifecycle::Recorder() = nullptr;
}

bool TAppHarness::Click(const QString& name) {
    if (auto* b = Find<QAbstractButton>(name)) {
        // Qt ignores click() on a disabled button, so true means found, not that anything
        // happened.
        b->click();
        Pump();
        return true;
    }
    if (auto* a = Find<QAction>(name)) {
        a->trigger();
        Pump();
        return true;
    }
    return false;
}

QString TAppHarness::Text(const QString& labelName) const {
    auto* l = Find<QLabel>(labelName);
    return l ? l->text() : QStringLiteral("<no label %1>").arg(labelName);
}

QString TAppHarness::Colour(const QString& labelName) const {
    auto* l = Find<QLabel>(labelName);
    if (!l) return {};
    const auto m = QRegularExpression(QStringLiteral("color:\\s*(#[0-9a-fA-F]{6})")).match(l->styleSheet());
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

std::vector<TBusTransaction> TAppHarness::Writes() const {
    std::vector<TBusTransaction> out;
    if (!board) return out;
    for (const TBusTransaction& t : board->Transactions())
        if (t.kind == TBusTransaction::Kind::Write) out.push_back(t);
    return out;
}

void TAppHarness::Pump() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

std::vector<TBusTransaction> TAppHarness::Record() const {
    return board ? board->Transactions() : std::vector<TBusTransaction>{};
}

void TAppHarness::ClearRecord() {
    if (board) board->ClearTransactions();
}

std::vector<std::string> TAppHarness::WriteList() const {
    std::vector<std::string> out;
    for (const TBusTransaction& t : Writes()) {
        char text[8];
        std::snprintf(text, sizeof text, "%02x:", t.subAddress);
        std::string line = text;
        // Only the first byte goes without a space: sub-address 06 with bytes c1 and 02 gives
        // "06:c1 02".
        for (std::size_t i = 0; i < t.bytes.size(); ++i) {
            std::snprintf(text, sizeof text, i ? " %02x" : "%02x", t.bytes[i]);
            line += text;
        }
        out.push_back(line);
    }
    return out;
}

std::vector<int> TAppHarness::ReadList() const {
    std::vector<int> out;
    for (const TBusTransaction& t : Record())
        if (t.kind == TBusTransaction::Kind::Read) out.push_back(t.subAddress);
    return out;
}
