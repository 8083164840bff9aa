// Asking before a writer replaces an existing file.
#pragma once
#include <string>

class IFileExistsPrompt {
public:
    virtual ~IFileExistsPrompt() = default;
    // Called only when fileName exists: beeps, shows "<fileName> Already Exists,"
    // and returns the user's answer (true = replace).
    virtual bool AskReplace(const std::string& fileName) = 0;
};
