// A journal of window and model object creation and destruction, so the
// order the program relies on can be checked. Off unless a recorder is set.
#pragma once
#include <functional>
#include <string>

namespace lifecycle {
inline std::function<void(const std::string&)>& Recorder() {
    static std::function<void(const std::string&)> recorder;
    return recorder;
}
inline void Note(const std::string& event) {
    if (Recorder()) Recorder()(event);
}
}   // namespace lifecycle
