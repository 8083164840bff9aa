#include "link/I2cunit.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/LongOperation.h"
#include "link/Datalog.h"

namespace {

constexpr const char* kUsbErrorText = "USB Error";
constexpr const char* kI2cErrorText = "I2C Error";
constexpr const char* kPanelConnected = "Connected to USB";
constexpr const char* kPanelNotConnected = "Unable to Connect to USB";
constexpr const char* kPanelNoServer = "Unable to Connect to KRB COM Component";
constexpr const char* kPanelReleased = "Disconnected: the adapter is free for other programs";

// The call-check box names the failed call and where the transport
// interface is declared.
constexpr const char* kResetPulseCallText = "this->ResetPulse((BSTR*)&pRetVal)";
constexpr const char* kTransportHeader = "link/Transport.h";
constexpr int kResetPulseCheckLine = 623;

// A transport that leaves the transfer status alone must not pass for success.
constexpr std::int32_t kNoTransferStatus = -1;
// The connection query starts from a status that changes nothing.
constexpr std::int32_t kNoConnectionNews = 6;

std::string Format(const char* fmt, auto... args) {
    const int n = std::snprintf(nullptr, 0, fmt, args...);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt, args...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string ErrnoMessage(int err) {
    std::string text = std::generic_category().message(err);
    // The C library names errno values it does not know "Unknown error N".
    if (text.rfind("Unknown error", 0) == 0) return {};
    return text;
}

}   // namespace

// Call results carry their cause in one of two forms:
//  - -1 .. -4095: a negated errno, as the Linux transports return them;
//    the message is the C library's text for that errno.
//  - the generic COM-style failure codes a transport may use; each maps to
//    the errno of the same meaning:
//      0x80004005 generic failure      -> EIO       "Input/output error"
//      0x80004001 not implemented      -> ENOSYS    "Function not implemented"
//      0x80004003 invalid pointer      -> EFAULT    "Bad address"
//      0x80004004 operation aborted    -> ECANCELED "Operation canceled"
//      0x80070005 access denied        -> EACCES    "Permission denied"
//      0x8007000E out of memory        -> ENOMEM    "Cannot allocate memory"
//      0x80070057 invalid argument     -> EINVAL    "Invalid argument"
// Anything else (and an errno the C library does not know) has no message.
std::string CallResultMessage(int callResult) {
    if (callResult >= -4095 && callResult <= -1) return ErrnoMessage(-callResult);
    struct Mapping {
        std::uint32_t code;
        int err;
    };
    static constexpr Mapping kMappings[] = {
        {0x80004005u, EIO},    {0x80004001u, ENOSYS}, {0x80004003u, EFAULT}, {0x80004004u, ECANCELED},
        {0x80070005u, EACCES}, {0x8007000Eu, ENOMEM}, {0x80070057u, EINVAL},
    };
    const auto code = static_cast<std::uint32_t>(callResult);
    for (const Mapping& m : kMappings)
        if (m.code == code) return ErrnoMessage(m.err);
    return {};
}

bool IsDebuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) != 0) continue;
        const auto digit = line.find_first_not_of(" \t", 10);
        return digit != std::string::npos && line.compare(digit, std::string::npos, "0") != 0;
    }
    return false;
}

void TI2CLink::Construct(std::unique_ptr<ITransport> t) {
    transport = std::move(t);
    usbConnected = false;
    errorWindowShown = false;
    busOk = transport != nullptr;
    hookInstalled = transport != nullptr;
}

void TI2CLink::ReportError(const std::string& text) {
    if (!errorWindowShown && view) view->ShowErrorWindow();
    errorWindowShown = true;
    busOk = false;
    if (view) view->SetStatusLabel(text, kRgbRed);
}

void TI2CLink::WriteRegisterBytes(std::uint8_t deviceAddress, std::uint8_t subAddress, std::int32_t count,
                                  const std::uint8_t* bytes) {
    if (!usbConnected) {
        ReportError(kUsbErrorText);
        return;
    }
    if (!busOk) {
        LogSuppressedWrite(deviceAddress, subAddress, count, bytes);
        return;
    }
    if (TransportWrite(deviceAddress, subAddress, count, bytes))
        busOk = true;
    else
        ReportError(kI2cErrorText);
}

void TI2CLink::ReadRegisterBytes(std::uint8_t deviceAddress, std::uint8_t subAddress, std::int32_t count,
                                 std::uint8_t* buffer) {
    if (!usbConnected) {
        ReportError(kUsbErrorText);
        return;
    }
    if (!busOk) return;
    if (TransportRead(deviceAddress, subAddress, count, buffer))
        busOk = true;
    else
        ReportError(kI2cErrorText);
}

void TI2CLink::LogSuppressedWrite(std::uint8_t deviceAddress, std::uint8_t subAddress, std::int32_t count,
                                  const std::uint8_t* bytes) {
    if (!dataLog) return;
    dataLog->LogText("I2C Error for SubAddress", subAddress);
    dataLog->LogChar(' ');
    dataLog->LogChar('{');
    dataLog->LogHexByte(deviceAddress);
    dataLog->LogHexByte(subAddress);
    if (bytes)
        for (std::int32_t i = 0; i < count; ++i) dataLog->LogHexByte(bytes[i]);
    dataLog->LogChar('}');
    dataLog->LogChar(' ');
}

// A negative count, or no bytes behind a non-empty transfer, cannot be put
// on the bus; such a transfer fails without reaching the adapter.
bool TI2CLink::TransportWrite(std::uint8_t deviceAddress, std::uint8_t subAddress, std::int32_t count,
                              const std::uint8_t* bytes) {
    if (!transport || count < 0 || (count > 0 && !bytes)) return false;
    longop::Transfer(true, subAddress);
    const std::vector<std::uint8_t> data(bytes, bytes + count);
    std::int32_t status = kNoTransferStatus;
    const int result = transport->WriteI2C(static_cast<std::uint8_t>(deviceAddress >> 1), subAddress, count, data,
                                           status);
    if (result < 0) ReportProblem();
    return result >= 0 && transport::TransferSucceeded(status);
}

bool TI2CLink::TransportRead(std::uint8_t deviceAddress, std::uint8_t subAddress, std::int32_t count,
                             std::uint8_t* buffer) {
    if (!transport || count < 0 || (count > 0 && !buffer)) return false;
    longop::Transfer(false, subAddress);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(count), 0);
    std::int32_t status = kNoTransferStatus;
    const int result = transport->ReadI2C(static_cast<std::uint8_t>(deviceAddress >> 1), subAddress, count, data,
                                          status);
    if (result < 0) {
        ReportProblem();
        return false;
    }
    // The transport may hand back an array of another size: never read past
    // it, and leave no stale caller bytes behind a short one.
    const auto copied = std::min(data.size(), static_cast<std::size_t>(count));
    std::copy_n(data.begin(), copied, buffer);
    std::fill(buffer + copied, buffer + count, std::uint8_t{0});
    return transport::TransferSucceeded(status);
}

void TI2CLink::CheckConnection() {
    if (released) return;
    if (!transport) {
        if (view) view->SetUsbStatusPanel(kPanelNoServer);
        return;
    }
    std::int32_t status = kNoConnectionNews;
    if (transport->GetConnectionStatus(status) < 0) {
        if (!ReportProblem() && view) view->SetUsbStatusPanel(kPanelNoServer);
        return;
    }
    if (status == transport::kConnected) {
        lastProblem.clear();
        usbConnected = true;
        busOk = true;
        if (view) view->SetUsbStatusPanel(kPanelConnected);
    } else if (status == transport::kNotConnected) {
        usbConnected = false;
        busOk = false;
        if (view) view->SetUsbStatusPanel(kPanelNotConnected);
    }
}

void TI2CLink::ReleaseAdapter() {
    if (transport) transport->Release();
    released = true;
    usbConnected = false;
    busOk = false;
    // A transport that could not let go of everything (a board state that
    // cannot be written back stays held) says so instead.
    const std::string kept = transport ? transport->Problem() : std::string();
    if (view) {
        view->SetUsbStatusPanel(kept.empty() ? std::string(kPanelReleased) : "Disconnected, but " + kept);
        view->SetStatusLabel(kUsbErrorText, kRgbRed);
    }
}

void TI2CLink::ReconnectAdapter() {
    released = false;
    CheckConnection();
}

bool TI2CLink::ReportProblem() {
    const std::string problem = transport ? transport->Problem() : std::string();
    if (problem.empty()) return false;
    if (view) view->SetUsbStatusPanel(problem);
    // The panel's window is seldom open; standard error says it once.
    if (echoProblems && problem != lastProblem) std::fprintf(stderr, "tessavo: %s\n", problem.c_str());
    lastProblem = problem;
    return true;
}

void TI2CLink::ConnectUsb() {
    CheckConnection();
    SendResetPulse();
}

void TI2CLink::ResetLink() {
    usbConnected = false;
    CheckConnection();
    busOk = true;
    errorWindowShown = false;
    SendResetPulse();
}

// Without a transport there is nothing to pulse; the connection query has
// already said so in the status panel.
void TI2CLink::SendResetPulse() {
    if (!transport) return;
    std::string text;
    const int result = transport->ResetPulse(text);
    if (result < 0) HrCheckResetPulse(result);
}

void TI2CLink::HrCheckResetPulse(int callResult) {
    const std::string message = CallResultMessage(callResult);
    const std::string firstLine = message.empty()
                                      ? Format("(%s) Error: %lX (%ld) @ %s/%d", kResetPulseCallText,
                                               static_cast<unsigned long>(static_cast<std::uint32_t>(callResult)),
                                               static_cast<long>(callResult), kTransportHeader, kResetPulseCheckLine)
                                      : Format("'%s': %s @ %s/%d", kResetPulseCallText, message.c_str(),
                                               kTransportHeader, kResetPulseCheckLine);
    // No one to ask: carry on as if the pulse had been sent.
    if (!view) return;
    const auto answer = view->AskQuestion(
        "HRCHECK: ", firstLine + "\nPress [Y]es to terminate, [N]o to continue and [C]ancel to Debug");
    switch (answer) {
        case ILinkView::Answer::Yes: throw TOleError(firstLine);
        case ILinkView::Answer::No: break;
        case ILinkView::Answer::Cancel:
            if (debugBreak)
                debugBreak();
            else if (IsDebuggerAttached())
                std::raise(SIGTRAP);
            break;
    }
}

void TI2CLink::HandleAppMessage(const TAppMessage& msg, bool& handled) {
    if (msg.message != WM_DEVICECHANGE) return;
    handled = true;
    if (msg.wParam != DBT_DEVNODES_CHANGED || !transport || released) return;
    std::int32_t status = kNoConnectionNews;
    // The query's failure changes no state, but a cause the user can fix is
    // still worth showing.
    if (transport->GetConnectionStatus(status) < 0) ReportProblem();
    if (status == transport::kConnected) {
        lastProblem.clear();
        usbConnected = true;
        busOk = true;
        if (view) {
            view->SetStatusLabel("OK", kRgbGreen);
            view->SetUsbStatusPanel(kPanelConnected);
        }
    } else if (status == transport::kNotConnected) {
        usbConnected = false;
        busOk = false;
        if (view) view->SetUsbStatusPanel(kPanelNotConnected);
    }
}
