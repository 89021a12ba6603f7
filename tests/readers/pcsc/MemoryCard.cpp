#include "MemoryCard.h"

namespace {

Bytes Status(std::uint16_t statusWord) {
    return {static_cast<std::uint8_t>(statusWord >> 8), static_cast<std::uint8_t>(statusWord)};
}

constexpr std::uint8_t I2cUpTo16Kbit = 0x01;

} // namespace

Bytes MemoryCard::Atr() {
    Bytes atr{0x3B, 0x8F, 0x80, 0x01,                   // T=0 and T=1, 15 historical bytes
              0x80, 0x4F, 0x0C,                         // category, application identifier of 12 bytes
              0xA0, 0x00, 0x00, 0x03, 0x06,             // registered identifier of storage cards
              0x0D,                                     // contact I2C
              0x00, 0x00,                               // card name: none given
              0x00, 0x00, 0x00, 0x00};
    std::uint8_t check = 0;
    for (std::size_t i = 1; i < atr.size(); ++i)
        check ^= atr[i];
    atr.push_back(check);
    return atr;
}

Bytes MemoryCard::Read(std::size_t address, std::size_t length) const {
    if (address + length > MemorySize)
        return Status(0x6B00);
    Bytes answer(memory.begin() + address, memory.begin() + address + length);
    answer.push_back(0x90);
    answer.push_back(0x00);
    return answer;
}

Bytes MemoryCard::Write(std::size_t address, const std::uint8_t *data, std::size_t length) {
    if (address + length > MemorySize)
        return Status(0x6B00);
    for (std::size_t i = 0; i < length; ++i)
        memory[address + i] = data[i];
    return Status(0x9000);
}

Bytes MemoryCard::Answer(const Bytes &command) {
    if (command.size() < 4)
        return Status(0x6700);
    if (command[0] != 0xFF)
        return Status(0x6E00);
    const std::uint8_t ins = command[1];
    const std::size_t address = static_cast<std::size_t>(command[2]) << 8 | command[3];
    // Every command here is short: 5 bytes for a read, 5 + Lc with data.
    const bool hasLength = command.size() >= 5;
    const std::size_t p3 = hasLength ? command[4] : 0;
    switch (ins) {
    case 0xB0: // read: Le 0 stands for 256
        if (command.size() != 5)
            return Status(0x6700);
        return Read(address, p3 == 0 ? 256 : p3);
    case 0xD6: // write, standard set
    case 0xD0: // write, after the card type was selected
        if (!hasLength || p3 == 0 || command.size() != 5 + p3)
            return Status(0x6700);
        if (ins == 0xD0 && !typeSelected_)
            return Status(0x6985);
        return Write(address, command.data() + 5, p3);
    case 0xA4: // select card type
        if (command.size() != 6 || p3 != 1)
            return Status(0x6700);
        if (address != 0)
            return Status(0x6A86);
        if (command[5] != I2cUpTo16Kbit)
            return Status(0x6A80);
        typeSelected_ = true;
        return Status(0x9000);
    default:
        return Status(0x6D00);
    }
}
