// The virtual I2C memory card's behaviour, apart from its connection: 256
// bytes of memory and the answers a reader gives for a memory card, to both
// command sets the reader library speaks.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

class MemoryCard {
public:
    static constexpr std::size_t MemorySize = 256;

    std::array<std::uint8_t, MemorySize> memory{};

    // The answer to a command: response data, then the status word.
    Bytes Answer(const Bytes &command);

    // Power off, power on and reset forget the selected card type, as a
    // reader does.
    void PowerChanged() { typeSelected_ = false; }

    // ATR of a contact I2C storage card (3B 8F 80 01 80 4F 0C A0 00 00 03 06
    // 0D 00 00 00 00 00 00 and its check byte).
    static Bytes Atr();

private:
    Bytes Read(std::size_t address, std::size_t length) const;
    Bytes Write(std::size_t address, const std::uint8_t *data, std::size_t length);

    bool typeSelected_ = false;
};
