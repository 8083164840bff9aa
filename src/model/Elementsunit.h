// One chip register of the register image.
#pragma once
#include <cstdint>
#include <string>

inline constexpr unsigned kElementCapacity = 52;   // data bytes a register can hold

class CElements {
public:
    void SetSubAddress(std::int32_t s) { subAddress = s; }
    std::int32_t GetSubAddress() const { return subAddress; }
    void SetByteCount(std::uint32_t n) { byteCount = n; }
    std::uint32_t GetByteCount() const { return byteCount; }
    // Copies byte-count bytes from src (which holds at least that many).
    void SetBytes(const std::uint8_t* src);
    std::uint8_t* GetBytes() { return data; }
    const std::uint8_t* GetBytes() const { return data; }
    void SetName(const std::string& n) { name = n; }
    const std::string& GetName() const { return name; }

private:
    std::int32_t subAddress = -1;
    std::uint32_t byteCount = 0;
    std::uint8_t data[kElementCapacity] = {};
    std::string name;
};
