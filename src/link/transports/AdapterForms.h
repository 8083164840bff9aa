// The forms of the adapter option (--adapter, Chip(adapter)), defined once:
// the factory's refusals, tessavo-cli --help, Tessavo's --help and the
// Python docstrings are made from this table, and a test holds the man
// page, the README and the Python stubs to it.
#pragma once
#include <span>
#include <string>
#include <string_view>

struct TAdapterForm {
    std::string_view form;      // as the user types it, placeholders in capitals: "usb=PATH"
    std::string_view meaning;   // one sentence, no full stop
    std::string_view example;   // a real option of this form, which the factory accepts
    bool takesReset;            // may be followed by ",reset=gpiochipN:LINE"
};

// The forms in the order they are listed.
std::span<const TAdapterForm> AdapterForms();
// The suffix every form with takesReset may carry.
inline constexpr std::string_view kResetSuffix = ",reset=gpiochipN:LINE";
inline constexpr std::string_view kResetMeaning = "the chip's reset on line LINE of the GPIO chip gpiochipN";

// The forms on one line, for a refusal: "sim, sim,state=FILE, ... or
// serial=TEXT, the last four optionally with ,reset=gpiochipN:LINE".
std::string AdapterFormsInline();
// The table as one paragraph, for a program whose help wraps its own text:
// "sim: the simulated QXA2740 board (the default); sim,state=FILE: ...;
// after any of the last four, ,reset=gpiochipN:LINE: ...".
std::string AdapterFormsProse();
// The table as text: one form a line at indent, its meaning from column
// indent + formWidth (wrapped at width), and the reset suffix last.
std::string AdapterFormsTable(std::size_t indent, std::size_t formWidth, std::size_t width);
