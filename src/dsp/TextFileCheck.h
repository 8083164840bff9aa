// Whether bytes handed to a text reader (a measurement, a filter file) are
// text at all: says what they are instead, without echoing them.
#pragma once
#include <string>
#include <string_view>

// Empty for text (UTF-8 or ASCII, with or without a byte order mark; tabs,
// CR and form feeds allowed); otherwise what the bytes are, e.g. "it is
// UTF-16 text: save it as UTF-8", "it is gzip-compressed: unpack it first",
// "it holds a NUL byte at byte 4097, as binary files do", "it is a binary
// file (byte 0x1b at byte 12)". The message never holds the file's bytes.
std::string TextFileProblem(std::string_view bytes);
