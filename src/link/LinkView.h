// What the adapter link shows to the user. The main window and the link's
// windows implement it; tests use a recording fake.
#pragma once
#include <cstdint>
#include <string>

inline constexpr std::uint32_t kRgbGreen = 0x00FF00;
inline constexpr std::uint32_t kRgbRed = 0xFF0000;

class ILinkView {
public:
    enum class Answer { Yes, No, Cancel };
    virtual ~ILinkView() = default;
    // The main window's status label LabelStatusUnits: text and font colour (RGB).
    virtual void SetStatusLabel(const std::string& text, std::uint32_t rgb) = 0;
    // Makes the communication error window visible (not modal).
    virtual void ShowErrorWindow() = 0;
    // The first status-bar panel of the "USB Check" window.
    virtual void SetUsbStatusPanel(const std::string& text) = 0;
    // The task-modal "HRCHECK: " question box (Yes, No, Cancel; question icon).
    virtual Answer AskQuestion(const std::string& caption, const std::string& text) = 0;
};
