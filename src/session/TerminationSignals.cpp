/*
 * Notes the first termination signal in an atomic and writes a byte to a pipe, so ordinary code
 * can poll Received() or wait on the descriptor from Watch() and then end in its own way. The list
 * of end work stands apart: the handler does not touch it, as locking a mutex there is not
 * async-signal-safe, so it runs only when RunEndWork() is called.
 */
#include "session/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

std::atomic<int> received{0};

std::mutex endWorkMutex;
std::vector<std::pair<const void*, std::function<void()>>>& EndWork() {
    static std::vector<std::pair<const void*, std::function<void()>>> work;
    return work;
}
int pipeEnds[2] = {-1, -1};

// Async-signal-safe only: an atomic, write(2), signal(2) and raise(3).
void OnSignal(int number) {
    // The exchange succeeds only while received is 0, so the first number stays: after SIGTERM, a
    // SIGINT takes the branch below.
    int none = 0;
    if (!received.compare_exchange_strong(none, number)) {
        // The program was already ending and is asked again.
        ::signal(number, SIG_DFL);
        ::raise(number);
        // The signal is blocked while its own handler runs, so the raised one is delivered on
        // return.
        return;
    }
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    if (pipeEnds[1] >= 0) {
        const char byte = static_cast<char>(number);
        (void)!::write(pipeEnds[1], &byte, 1);
    }
    errno = saved;
}

void Handle(int number) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Slow calls (a USB transfer, a sleep) go on after the handler: the end
    // comes between transfers, never inside one.
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, nullptr);
}

}   // namespace

namespace termination {

int Watch(bool interrupt) {
    static std::once_flag made;
    // Later calls share this one pipe, made before any handler here is installed.
    std::call_once(made, [] {
        if (::pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0) pipeEnds[0] = pipeEnds[1] = -1;
    });
    Handle(SIGTERM);
    Handle(SIGHUP);
    if (interrupt) Handle(SIGINT);
    return pipeEnds[0];
}

int Received() { return received.load(); }

void Drain() {
    char bytes[16];
    // Ends when the empty non-blocking pipe makes read return -1.
    if (pipeEnds[0] >= 0)
        while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {}
}

std::string Reason() {
    const int number = Received();
    if (number == 0) return {};
    const char* name = number == SIGTERM  ? "SIGTERM"
                       : number == SIGHUP ? "SIGHUP"
                       : number == SIGINT ? "SIGINT"
                                          : nullptr;
    return name ? std::string("ended by ") + name : "ended by signal " + std::to_string(number);
}

void ResetForTests() {
    Drain();
    received.store(0);
}

void AddEndWork(const void* key, std::function<void()> work) {
    const std::lock_guard lock(endWorkMutex);
    EndWork().emplace_back(key, std::move(work));
}

void RemoveEndWork(const void* key) {
    const std::lock_guard lock(endWorkMutex);
    std::erase_if(EndWork(), [key](const auto& entry) { return entry.first == key; });
}

void RunEndWork() {
    std::vector<std::pair<const void*, std::function<void()>>> work;
    {
        const std::lock_guard lock(endWorkMutex);
        // Swapped out so that a piece may itself call RemoveEndWork without deadlocking on the
        // mutex.
        work.swap(EndWork());
    }
    for (auto& [key, run] : work) run();
}

}   // namespace termination
