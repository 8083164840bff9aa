// The transaction log "DataLog.txt": records the register writes the adapter
// link suppresses while the bus is in error.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

// Receives the one-line user messages (the main window's comment line).
using TTextSink = std::function<void(const std::string&)>;

// "DataLog.txt" in the current directory of the moment logging is switched
// on, emptied at every switch-on, CR LF line ends. Numbers are written as
// "0x", at least two lower-case hex digits and one blank. The writing
// operations do nothing while logging is off.
//
// The log is a name Tessavo makes itself in a folder others may share: a
// symbolic link there, or a file that is not the user's own regular file, is
// never opened ("DataLog.txt open error").
//
// Each line reaches the file whole or not at all. A line that cannot be
// written (a full disk) is kept, with the lines after it, and written at the
// next line's end; the label sink hears of each line that failed, once, with
// the system's reason, and of the kept lines once they are written.
class TDataLog {
public:
    // What the log keeps in memory while it cannot write: beyond it new
    // lines are dropped, and counted in the failure's message.
    static constexpr std::size_t kMaxWaitingBytes = std::size_t{4} << 20;

    TDataLog() = default;
    ~TDataLog();
    TDataLog(const TDataLog&) = delete;
    TDataLog& operator=(const TDataLog&) = delete;

    // Off -> on (label "DataLog ON ", or "DataLog.txt open error" and stays
    // off); on -> off (label "DataLog OFF"). The label sink given at the
    // switch-on also hears the write failures.
    void ToggleLogging(const TTextSink& label);
    bool OpenLog(const TTextSink& label);
    void CloseLog();
    bool IsLogging() const { return logging; }

    // text, " = ", then value as a number.
    void LogText(const std::string& text, int value);
    // Writes c; anything but '{' then ends the line and writes it out.
    void LogChar(char c);
    // Meant for 0..255; other values print all their hex digits, negative
    // ones as their 32-bit two's complement.
    void LogHexByte(int b);

    // Bytes of whole lines kept because they could not be written yet.
    std::size_t WaitingBytes() const { return waiting.size(); }

private:
    void WriteNumber(int value);
    void EndLine();

    int descriptor = -1;
    bool logging = false;
    TTextSink report;
    std::string line;      // the line being built
    std::string waiting;   // whole lines the file did not take yet
    std::size_t waitingLines = 0;
    std::size_t droppedLines = 0;
    long long written = 0;   // the file's length: every line before it is whole
};
