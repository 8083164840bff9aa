#include "link/Datalog.h"

#include "core/Conversions.h"

namespace {

constexpr const char* kFileName = "DataLog.txt";

void Show(const TTextSink& label, const std::string& text) {
    if (label) label(text);
}

}   // namespace

TDataLog::~TDataLog() { CloseLog(); }

void TDataLog::ToggleLogging(const TTextSink& label) {
    if (!logging) {
        if (OpenLog(label)) Show(label, "DataLog ON ");
    } else {
        Show(label, "DataLog OFF");
        CloseLog();
    }
}

bool TDataLog::OpenLog(const TTextSink& label) {
    // A stream that is still open would refuse the new open; start afresh.
    if (file.is_open()) file.close();
    file.clear();
    // Binary, so the CR LF line ends written below reach the disk unchanged.
    file.open(kFileName, std::ios::out | std::ios::trunc | std::ios::binary);
    logging = file.is_open();
    if (!logging) Show(label, "DataLog.txt open error");
    return logging;
}

void TDataLog::CloseLog() {
    if (!logging) return;
    logging = false;
    file.close();
}

void TDataLog::WriteNumber(int value) {
    // Two lower-case digits at least; a value outside a byte keeps all its digits.
    file << "0x" << HexNumber(static_cast<std::uint32_t>(value)) << ' ';
}

void TDataLog::LogText(const std::string& text, int value) {
    if (!logging) return;
    file << text << " = ";
    WriteNumber(value);
}

void TDataLog::LogChar(char c) {
    if (!logging) return;
    file << c;
    if (c != '{') {
        file << "\r\n";
        file.flush();
    }
}

void TDataLog::LogHexByte(int b) {
    if (!logging) return;
    WriteNumber(b);
}
