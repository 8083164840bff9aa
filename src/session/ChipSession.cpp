/*
 * Runs one chip session: it makes a transport from an adapter string, wraps it in a recording
 * layer, gives it to the link and points the register image at the bus. Commands then go through
 * the image, and the bus keeps the error state, which BusFailure turns into a message and an errno
 * taken from the newest capture record. The recorder belongs to the link and is only pointed to
 * here, so that pointer is cleared whenever the link's transport is about to be replaced. A map
 * has to be loaded before register lines can be matched, and a board with a state file is closed
 * before the link lets go of it.
 */
#include "session/ChipSession.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sstream>
#include <sys/stat.h>

#include "console/RegisterConsole.h"
#include "core/Conversions.h"
#include "core/DeviceAddress.h"
#include "link/capture/RecordingTransport.h"
#include "link/sim/SimulatedBoard.h"
#include "link/sim/StatefulBoard.h"
#include "link/transports/TransportFactory.h"
#include "link/udev/UdevAdapterDirectory.h"
#include "model/ConfigDataUnit.h"
#include "model/RegularFile.h"
#include "session/TerminationSignals.h"

namespace {

// Nobody to show the link's windows to: failures are read from the
// capture's last record instead, and a failed reset pulse ends the command.
class TSilentView final : public ILinkView {
public:
    void SetStatusLabel(const std::string&, std::uint32_t) override {}
    void ShowErrorWindow() override {}
    void SetUsbStatusPanel(const std::string&) override {}
    Answer AskQuestion(const std::string&, const std::string&) override { return Answer::Yes; }
};

// Collects what a configuration file would send, register by register (a
// register named twice keeps its last value, at its first place).
class TSentRegisters final : public IRegisterBus {
public:
    void WriteRegisterBytes(std::uint8_t, std::uint8_t subAddress, std::int32_t count,
                            const std::uint8_t* bytes) override {
        // The bytes are copied because the caller's buffer is only lent for the call. Lines for
        // 0x05, 0x06 and 0x05 again leave two entries, 0x05 first with its second value.
        std::vector<std::uint8_t> data(bytes, bytes + count);
        for (auto& [sub, held] : sent)
            if (sub == subAddress) {
                held = std::move(data);
                return;
            }
        sent.emplace_back(subAddress, std::move(data));
    }
    void ReadRegisterBytes(std::uint8_t, std::uint8_t, std::int32_t, std::uint8_t*) override {}
    bool IsBusOk() const override { return true; }
    TRegisterLines sent;
};

}   // namespace

TChipSession::TChipSession() : view(std::make_unique<TSilentView>()), image(std::make_unique<TConfigDataUnit>()) {
    link.SetView(view.get());
    link.SetEchoProblems(false);
}

TChipSession::~TChipSession() {
    image.reset();
    // The link drops the view before the members are destroyed, so its own teardown has nothing to
    // report to.
    link.SetView(nullptr);
}

std::string TChipSession::FindMap(const std::optional<std::string>& mapFile, const std::string& installedMap) {
    if (mapFile) return *mapFile;
    struct stat st {};
    // lstat does not follow links, so a dangling link of this name still counts as present and
    // loading it then fails with a message, instead of the installed map being taken silently.
    if (::lstat(kMapFile, &st) == 0 || installedMap.empty()) return kMapFile;
    return installedMap;
}

std::optional<TSessionFailure> TChipSession::LoadMap(const std::string& path, bool refuseBinary) {
    std::string text, why;
    int errorNumber = 0;
    // A read failure without a system error is given EIO, because 0 is kept for bad requests.
    if (!ReadRegularFile(path, text, why, errorNumber))
        return TSessionFailure{"cannot read the register map " + path + ": " + why, errorNumber ? errorNumber : EIO};
    if (const std::string binary = BinaryFileReason(text); refuseBinary && !binary.empty())
        return TSessionFailure{"cannot read the register map " + path + ": " + binary, 0};
    // Replaced only after both checks, so a refused map leaves the earlier text and image as they
    // were. RegisterLines reads this text again to build an image of its own.
    mapText = std::move(text);
    std::istringstream in(mapText);
    image->LoadAddressMapStream(in);
    return std::nullopt;
}

std::unique_ptr<ITransport> TChipSession::MakeAdapter(const std::string& adapter, TSessionFailure& failure) {
    failure = {};
    std::unique_ptr<ITransport> transport = CreateTransport(adapter, failure.message, UdevAdapterDirectory());
    // Only a state file adds an errno; for any other adapter string that gives no transport it
    // stays 0, a bad request.
    if (const std::string stateFile = SimStateFile(adapter); !transport && !stateFile.empty()) {
        // The board's state file could not be read: the same file read again
        // gives the errno behind the factory's message.
        std::string text, why;
        ReadRegularFile(stateFile, text, why, failure.errorNumber);
        if (failure.errorNumber == 0) failure.errorNumber = EIO;
    }
    return transport;
}

void TChipSession::Attach(std::unique_ptr<ITransport> transport, std::size_t captureRecords, bool record) {
    // Construct below replaces the transport that owns the old recorder, so the pointer to it must
    // not outlast this call.
    capture = nullptr;
    if (transport) {
        auto recorder = std::make_unique<TRecordingTransport>(std::move(transport), captureRecords);
        recorder->SetEnabled(record);
        // Covers an adapter attached after EndOnSignals; one attached before gets the same hook in
        // EndOnSignals itself.
        if (endOnSignals) recorder->stop = [] { return termination::Reason(); };
        // Taken before the recorder is moved to the link, which owns it from then on.
        capture = recorder.get();
        transport = std::move(recorder);
    }
    link.Construct(std::move(transport));
    if (image) image->SetBus(&Bus());
}

void TChipSession::EndOnSignals(bool interrupt) {
    termination::Watch(interrupt);
    endOnSignals = true;
    if (capture) capture->stop = [] { return termination::Reason(); };
}

std::optional<TSessionFailure> TChipSession::Open(const std::string& adapterOption) {
    // Kept before the transport is made, so Adapter() has a name to give while there is no capture
    // layer.
    adapter = adapterOption;
    TSessionFailure failure;
    std::unique_ptr<ITransport> transport = MakeAdapter(adapterOption, failure);
    if (!transport) return failure;
    Attach(std::move(transport), 1, true);
    return std::nullopt;
}

std::optional<TSessionFailure> TChipSession::Connect() {
    link.CheckConnection();
    if (link.IsUsbConnected()) return std::nullopt;
    // Separates a status query that failed as a call, which has a reason and errno of its own,
    // from one that ran and found no adapter.
    const bool queryFailed = capture && capture->Records().Size() > 0 && capture->Records().At(0).callResult < 0;
    if (queryFailed) return TSessionFailure{Adapter() + ": " + LastReason(), LastErrno()};
    // An adapter found by name, port or serial number says which it looked for.
    const std::string problem = capture ? capture->Problem() : std::string();
    return TSessionFailure{Adapter() + ": not connected" + (problem.empty() ? "" : " (" + problem + ")"), ENODEV};
}

std::optional<TSessionFailure> TChipSession::BusFailure() const {
    if (link.IsBusOk()) return std::nullopt;
    // A lost adapter is reported before the last record is looked at, as it explains the failure
    // better than the register that happened to be in transfer.
    if (!link.IsUsbConnected()) return TSessionFailure{Adapter() + ": not connected", ENODEV};
    // The newest record is the last one, and the register is named only if that record is a
    // transfer.
    const TCaptureRecord* r =
        capture && capture->Records().Size() > 0 ? &capture->Records().At(capture->Records().Size() - 1) : nullptr;
    const std::string where = r && r->IsTransfer() ? "register " + HexText(r->subAddress, HexCase::Upper, "0x")
                                                   : std::string("adapter");
    return TSessionFailure{where + ": " + LastReason() + " (" + Adapter() + ")", LastErrno()};
}

std::optional<TSessionFailure> TChipSession::Reset() {
    try {
        link.ResetLink();
    } catch (const TOleError&) {
        return TSessionFailure{"reset pulse: " + LastReason() + " (" + Adapter() + ")", LastErrno()};
    }
    // Without an adapter the 256 addresses are not read at all.
    if (!link.IsUsbConnected()) return TSessionFailure{Adapter() + ": not connected", ENODEV};
    image->ReadRegisterRange(0x00, 0xFF);
    return BusFailure();
}

std::optional<TSessionFailure> TChipSession::Close() {
    std::optional<TSessionFailure> failure;
    std::string why;
    // Must run while capture is still set, since StateBoard() finds the board through it, and
    // before the link drops the transport that holds the board. A failed write is remembered, yet
    // the adapter is let go all the same.
    if (TStatefulBoard* board = StateBoard(); board && !board->Close(why))
        failure = TSessionFailure{"cannot write the board state " + board->StateFile() + ": " + why,
                                  board->SaveErrno()};
    capture = nullptr;
    // The image loses its bus before the transport behind it goes.
    if (image) image->SetBus(nullptr);
    link.Construct(nullptr);
    return failure;
}

std::optional<TSessionFailure> TChipSession::WriteBack() {
    std::string why;
    if (TStatefulBoard* board = StateBoard(); board && !board->SaveState(why))
        return TSessionFailure{"cannot write the board state " + board->StateFile() + ": " + why, board->SaveErrno()};
    return std::nullopt;
}

std::string TChipSession::StateFile() const {
    const TStatefulBoard* board = StateBoard();
    return board ? board->StateFile() : std::string();
}

void TChipSession::Discard() {
    if (TStatefulBoard* board = StateBoard()) board->Abandon();
}

std::vector<std::uint8_t> TChipSession::ReadRegister(std::uint8_t subAddress) {
    const auto bytes = TRegisterConsole::ReadRegister(*image, Bus(), kDefaultDeviceAddress, subAddress);
    // The console's buffer can be longer than the register, so only the map's byte count is
    // returned: one byte for a one-byte register.
    return {bytes.begin(), bytes.begin() + image->GetByteCountOf(subAddress)};
}

void TChipSession::WriteRegister(std::uint8_t subAddress, const std::vector<std::uint8_t>& bytes) {
    // SendRegister takes only a sub-address and sends what the image holds, so the bytes have to
    // be in the image first.
    image->SetBytes(subAddress, bytes.data(), bytes.size());
    image->SendRegister(subAddress);
}

void TChipSession::Load(const std::string& configText) {
    std::istringstream in(configText);
    image->LoadConfigStream(in);
}

std::optional<TSessionFailure> TChipSession::RegisterLines(const std::string& fileName, const std::string& configText,
                                                           bool verifying, TRegisterLines& lines) const {
    // Cleared before the checks, so a refused file leaves no lines of an earlier one.
    lines.clear();
    if (const std::string binary = BinaryFileReason(configText); !binary.empty())
        return TSessionFailure{"cannot read the configuration file " + fileName + ": " + binary, 0};
    // The file is read by the same reader that loads it, into an image of
    // its own whose sends are collected instead of transferred.
    TConfigDataUnit fileImage;
    // The same map text as the session's own image, so LoadMap has to come first for any line to
    // match.
    std::istringstream mapIn(mapText);
    fileImage.LoadAddressMapStream(mapIn);
    TSentRegisters sent;
    fileImage.SetBus(&sent);
    std::istringstream in(configText);
    fileImage.SendConfigStream(in);
    lines = std::move(sent.sent);
    if (lines.empty())
        return TSessionFailure{fileName + " holds no register line for a register of the map: nothing to " +
                                   (verifying ? "compare" : "load"),
                               0};
    return std::nullopt;
}

std::vector<TRegisterDifference> TChipSession::Verify(const TRegisterLines& lines,
                                                      std::optional<TSessionFailure>& failure) {
    std::vector<TRegisterDifference> differences;
    failure.reset();
    for (const auto& [sub, want] : lines) {
        const auto chip = TRegisterConsole::ReadRegister(*image, Bus(), kDefaultDeviceAddress, sub);
        // Asked before comparing, so bytes of a failed read are never listed as a difference. The
        // differences found up to there are still returned.
        if ((failure = BusFailure())) break;
        // Compares as many bytes as the file gives: with two wanted bytes only the first two of
        // the chip's buffer count, and the difference below keeps the same two.
        if (std::equal(want.begin(), want.end(), chip.begin())) continue;
        differences.push_back({sub, RegisterName(sub), want, {chip.begin(), chip.begin() + want.size()}});
    }
    return differences;
}

std::string TChipSession::Dump() {
    image->ReadRegisterRange(0x00, 0xFF);
    std::ostringstream text;
    image->WriteConfigStream(text);
    return text.str();
}

std::string TChipSession::Dump(std::uint8_t first, std::uint8_t last) {
    image->ReadRegisterRange(first, last);
    std::ostringstream text;
    image->WriteRegisterRangeStream(text, first, last);
    return text.str();
}

std::string TChipSession::RegisterName(std::uint8_t subAddress) const {
    std::string name = image->GetName(subAddress);
    // Only one mark is removed: "!Volume" becomes "Volume".
    if (!name.empty() && name[0] == '!') name.erase(0, 1);
    return name;
}

std::vector<TRegisterRow> TChipSession::Registers() const { return TRegisterComparison(*image).Rows(); }

std::optional<std::uint8_t> TChipSession::FindRegister(const std::string& name) const {
    const auto same = [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); };
    // The names must match over their whole length, so a prefix finds nothing, and if two rows
    // share a name the first in map order wins. The lambda takes unsigned char to keep tolower
    // defined for bytes above 0x7F.
    for (const TRegisterRow& row : Registers())
        if (std::ranges::equal(row.name, name, same)) return row.subAddress;
    return std::nullopt;
}

void TChipSession::NewImage() {
    image = std::make_unique<TConfigDataUnit>();
    // A new image has no bus and no map: the bus is set here, the map comes with the next LoadMap.
    image->SetBus(&Bus());
}

void TChipSession::SetCommandBus(IRegisterBus* bus) {
    commandBus = bus;
    // Without an adapter the image is left alone, so after Close() it stays without a bus; Attach
    // then picks up the bus stored here. The session does not own that bus, so it must be replaced
    // or set to null before it is destroyed.
    if (image && capture) image->SetBus(&Bus());
}

// Afterwards only code that checks image first, such as Attach, Close and SetCommandBus, may run
// until NewImage; the register methods use it unchecked.
void TChipSession::DropImage() { image.reset(); }

TSimulatedBoard* TChipSession::Board() const {
    // The cast looks behind the recorder at the real transport and gives null when that is another
    // kind of adapter.
    return capture ? dynamic_cast<TSimulatedBoard*>(&capture->Inner()) : nullptr;
}

TStatefulBoard* TChipSession::StateBoard() const {
    return capture ? dynamic_cast<TStatefulBoard*>(&capture->Inner()) : nullptr;
}

std::string TChipSession::Adapter() const { return capture ? capture->Describe() : adapter; }

// Why the last call failed, in the system's words where it has some.
std::string TChipSession::LastReason() const {
    if (!capture || capture->Records().Size() == 0) return "failed";
    const TCaptureRecord& r = capture->Records().At(capture->Records().Size() - 1);
    if (r.callResult < 0) {
        // The transport's own words come first, then the text for the call's result, and the bare
        // number only when both are empty.
        std::string why = capture->Problem();
        if (why.empty()) why = CallResultMessage(r.callResult);
        return why.empty() ? "the call failed with code " + std::to_string(r.callResult) : why;
    }
    // Reached only when the call itself ran, so the transfer status holds the outcome.
    switch (r.status) {
        case transport::kTransferNak: return "not acknowledged";
        case transport::kTransferShort: return "the adapter moved fewer bytes than asked for";
        case transport::kTransferNoAdapter: return "the adapter is not connected";
        default: return "failed with status " + std::to_string(r.status);
    }
}

// The errno a Linux i2c-dev adapter gives for the same outcome.
int TChipSession::LastErrno() const {
    if (!capture || capture->Records().Size() == 0) return EIO;
    const TCaptureRecord& r = capture->Records().At(capture->Records().Size() - 1);
    // Linux errors lie in 1 to 4095, so -19 gives 19 (ENODEV), while -5000 is no errno and becomes
    // EIO.
    if (r.callResult < 0) return r.callResult >= -4095 ? -r.callResult : EIO;
    switch (r.status) {
        case transport::kTransferNak: return EREMOTEIO;
        case transport::kTransferNoAdapter: return ENODEV;
        default: return EIO;
    }
}
