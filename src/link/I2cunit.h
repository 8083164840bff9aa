// The adapter link: the program's only road to the chip. Holds the
// program-wide connection state and turns register transfers into transport
// calls, reporting failures through an ILinkView.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "link/LinkView.h"
#include "link/Transport.h"
#include "model/RegisterBus.h"

class TDataLog;

// Application messages the link's hook looks at.
inline constexpr std::uint32_t WM_DEVICECHANGE = 0x0219;
inline constexpr std::uintptr_t DBT_DEVNODES_CHANGED = 7;
struct TAppMessage {
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
};

// Raised when the user answers Yes to the "HRCHECK: " box: the operation in
// progress is abandoned; what() is the box's first line.
class TOleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TI2CLink final : public IRegisterBus {
public:
    TI2CLink() = default;

    // Construction of the link window: takes the transport (null when it
    // could not be created). With a transport, busOk becomes true and the
    // device-change hook is live; without one, flags stay false.
    void Construct(std::unique_ptr<ITransport> transport);
    void SetView(ILinkView* view) { this->view = view; }
    void SetDataLog(TDataLog* log) { dataLog = log; }

    void WriteRegisterBytes(std::uint8_t deviceAddress, std::uint8_t subAddress, std::int32_t count,
                            const std::uint8_t* bytes) override;
    void ReadRegisterBytes(std::uint8_t deviceAddress, std::uint8_t subAddress, std::int32_t count,
                           std::uint8_t* buffer) override;
    bool IsBusOk() const override { return busOk; }
    bool IsUsbConnected() const { return usbConnected; }
    bool IsErrorWindowShown() const { return errorWindowShown; }
    bool IsHookInstalled() const { return hookInstalled; }

    void CheckConnection();
    // "DISCONNECT USB": lets go of the adapter (its device node closes, so
    // tessavo-cli or i2c-tools may use it) and keeps it released: connection
    // queries (device changes, RESET) leave it alone and transfers report
    // "USB Error" until ReconnectAdapter.
    void ReleaseAdapter();
    // "CONNECT USB": the connection query, which opens the adapter again.
    void ReconnectAdapter();
    bool IsReleased() const { return released; }
    // The transport's account of the last failed call, until a connection
    // query finds the adapter; empty when it gave none.
    const std::string& LastProblem() const { return lastProblem; }
    void ConnectUsb();
    void ResetLink();
    void SendResetPulse();   // may throw TOleError
    void HandleAppMessage(const TAppMessage& msg, bool& handled);

    ITransport* Transport() const { return transport.get(); }
    // Whether the transport's account of a failed call also goes to
    // standard error (on by default; a caller that reports it in its own
    // words turns it off).
    void SetEchoProblems(bool on) { echoProblems = on; }

    // What Cancel in the "HRCHECK: " box does. The default breaks into an
    // attached debugger (SIGTRAP) and otherwise carries on as No.
    void SetDebugBreak(std::function<void()> action) { debugBreak = std::move(action); }

private:
    void ReportError(const std::string& text);
    bool TransportWrite(std::uint8_t deviceAddress, std::uint8_t subAddress, std::int32_t count,
                        const std::uint8_t* bytes);
    bool TransportRead(std::uint8_t deviceAddress, std::uint8_t subAddress, std::int32_t count, std::uint8_t* buffer);
    void LogSuppressedWrite(std::uint8_t deviceAddress, std::uint8_t subAddress, std::int32_t count,
                            const std::uint8_t* bytes);
    void HrCheckResetPulse(int callResult);
    // Puts the transport's account of a failed call in the "USB Check"
    // panel and on standard error; false when it has none.
    bool ReportProblem();

    std::unique_ptr<ITransport> transport;
    ILinkView* view = nullptr;
    TDataLog* dataLog = nullptr;
    bool usbConnected = false;
    bool busOk = false;
    bool errorWindowShown = false;
    bool hookInstalled = false;
    bool released = false;
    std::function<void()> debugBreak;
    std::string lastProblem;   // the last cause written to standard error
    bool echoProblems = true;
};

// The message text for a failed call result, empty when there is none.
std::string CallResultMessage(int callResult);
// Whether a tracer (debugger) is attached to this process.
bool IsDebuggerAttached();
