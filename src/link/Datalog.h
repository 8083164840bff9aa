// The transaction log "DataLog.txt": records the register writes the adapter
// link suppresses while the bus is in error.
#pragma once
#include <fstream>
#include <functional>
#include <string>

// Receives the one-line user messages (the main window's comment line).
using TTextSink = std::function<void(const std::string&)>;

class TDataLog {
public:
    TDataLog() = default;
    ~TDataLog();
    TDataLog(const TDataLog&) = delete;
    TDataLog& operator=(const TDataLog&) = delete;

    void ToggleLogging(const TTextSink& label);
    bool OpenLog(const TTextSink& label);
    void CloseLog();
    bool IsLogging() const { return logging; }

    void LogText(const std::string& text, int value);
    void LogChar(char c);
    void LogHexByte(int b);

private:
    std::ofstream file;
    bool logging = false;
};
