// The transaction log "DataLog.txt": records the register writes the adapter
// link suppresses while the bus is in error.
#pragma once
#include <fstream>
#include <functional>
#include <string>

// Receives the one-line user messages (the main window's comment line).
using TTextSink = std::function<void(const std::string&)>;

// "DataLog.txt" in the current directory of the moment logging is switched
// on, emptied at every switch-on, CR LF line ends. Numbers are written as
// "0x", at least two lower-case hex digits and one blank. The writing
// operations do nothing while logging is off.
class TDataLog {
public:
    TDataLog() = default;
    ~TDataLog();
    TDataLog(const TDataLog&) = delete;
    TDataLog& operator=(const TDataLog&) = delete;

    // Off -> on (label "DataLog ON ", or "DataLog.txt open error" and stays
    // off); on -> off (label "DataLog OFF").
    void ToggleLogging(const TTextSink& label);
    bool OpenLog(const TTextSink& label);
    void CloseLog();
    bool IsLogging() const { return logging; }

    // text, " = ", then value as a number.
    void LogText(const std::string& text, int value);
    // Writes c; anything but '{' then ends the line and flushes.
    void LogChar(char c);
    // Meant for 0..255; other values print all their hex digits, negative
    // ones as their 32-bit two's complement.
    void LogHexByte(int b);

private:
    void WriteNumber(int value);

    std::ofstream file;
    bool logging = false;
};
