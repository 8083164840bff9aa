// Reading a whole file that a user named, without the ways a path can go
// wrong for a reader: a directory, a FIFO or a device is refused at once
// (a FIFO is opened without waiting for a writer), never read or waited on.
#pragma once
#include <string>

// The file's bytes in text. False with the system's reason in error
// ("No such file or directory", "Is a directory", "not a regular file", ...)
// when it is not a regular file or cannot be read whole.
bool ReadRegularFile(const std::string& path, std::string& text, std::string& error);
