#include "link/Datalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Conversions.h"

namespace {

constexpr const char* kFileName = "DataLog.txt";

void Show(const TTextSink& label, const std::string& text) {
    if (label) label(text);
}

// Opens the log without following a link and only when it is the user's own
// regular file (or a new one): -1 otherwise.
int OpenOwnLog() {
    const int fd = ::open(kFileName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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
    // A log that is still open starts afresh.
    CloseLog();
    descriptor = OpenOwnLog();
    logging = descriptor >= 0;
    report = label;
    line.clear();
    waiting.clear();
    waitingLines = droppedLines = 0;
    written = 0;
    if (!logging) Show(label, "DataLog.txt open error");
    return logging;
}

void TDataLog::CloseLog() {
    if (!logging) return;
    logging = false;
    // The line begun and the lines still waiting get a last try.
    if (!line.empty() || !waiting.empty()) EndLine();
    ::close(descriptor);
    descriptor = -1;
}

void TDataLog::EndLine() {
    if (!line.empty()) {
        if (waiting.size() + line.size() <= kMaxWaitingBytes) {
            waiting += line;
            ++waitingLines;
        } else {
            ++droppedLines;
        }
        line.clear();
    }
    const std::size_t linesBefore = waitingLines;
    std::size_t done = 0;
    int error = 0;
    while (done < waiting.size()) {
        const ssize_t n = ::pwrite(descriptor, waiting.data() + done, waiting.size() - done,
                                   static_cast<off_t>(written + static_cast<long long>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (error == 0) {
        written += static_cast<long long>(done);
        waiting.clear();
        waitingLines = 0;
        // Lines that waited are in now: say so once, as their failure was said.
        if (linesBefore > 1 || droppedLines > 0)
            Show(report, "DataLog.txt: " + std::to_string(linesBefore) + " waiting entries written" +
                             (droppedLines > 0 ? ", " + std::to_string(droppedLines) + " dropped" : std::string()));
        droppedLines = 0;
        return;
    }
    // A part of a line never stays in the file: cut back to the last whole
    // line, and keep everything from there for the next try.
    (void)::ftruncate(descriptor, static_cast<off_t>(written));
    Show(report, "DataLog.txt: cannot write an entry: " + std::string(std::strerror(error)) + " (" +
                     std::to_string(waitingLines) + " waiting, written when there is room)");
}

void TDataLog::WriteNumber(int value) {
    // Two lower-case digits at least; a value outside a byte keeps all its digits.
    line += "0x" + HexNumber(static_cast<std::uint32_t>(value)) + ' ';
}

void TDataLog::LogText(const std::string& text, int value) {
    if (!logging) return;
    line += text + " = ";
    WriteNumber(value);
}

void TDataLog::LogChar(char c) {
    if (!logging) return;
    line += c;
    if (c != '{') {
        line += "\r\n";
        EndLine();
    }
}

void TDataLog::LogHexByte(int b) {
    if (!logging) return;
    WriteNumber(b);
}
