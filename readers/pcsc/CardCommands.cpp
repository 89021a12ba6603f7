/*
 * Turns the tool's read and write records into the short commands a reader takes for memory cards,
 * and judges what comes back. Classify admits two exact record shapes; the builders then fill a
 * CardCommand from the reader settings, which choose the address, the command set and the card
 * type. Each command carries its name and the length of answer it expects, and CheckReply uses
 * both to test the reply and word the problem. Nothing here talks to a reader or keeps state
 * between calls.
 */
#include "CardCommands.h"

#include "os/Hex.h"

#include <cstdio>
#include <string_view>

namespace pcsc {

namespace {

constexpr std::uint8_t ReaderClass = 0xFF; // commands the reader carries out itself
constexpr std::uint8_t ReadBinary = 0xB0;
constexpr std::uint8_t UpdateBinary = 0xD6;
constexpr std::uint8_t WriteMemoryCard = 0xD0;
constexpr std::uint8_t SelectCardType = 0xA4;

// p3 is the length byte: the count of bytes wanted for a read, or of the data bytes that follow
// for a write or a card type selection. The size covers the five header bytes alone, so a builder
// that appends data must raise it. The expected answer length stays 0 unless the builder sets it.
CardCommand Header(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3,
                   const char *name) {
    CardCommand command;
    command.bytes = {ReaderClass, ins, p1, p2, p3};
    command.size = 5;
    command.name = name;
    return command;
}

std::string Hint(std::uint16_t statusWord, const ReaderSettings &settings) {
    // T=0 cards answer in two steps, which the reader's driver is meant to
    // finish on its own; seeing these here means it did not.
    const unsigned count = statusWord & 0xFF;
    // The high byte is tested first because in these two answers the low byte is a count, not part
    // of the code. A count of 0 stands for 256: 61 00 means 256 bytes waiting, 61 04 means four.
    switch (statusWord >> 8) {
    case 0x61:
        return "the card (T=0) has " + std::to_string(count == 0 ? 256 : count) +
               " byte(s) of answer waiting, which the reader should have fetched (GET RESPONSE): "
               "the reader's driver does not finish T=0 exchanges: update it or try another reader";
    case 0x6C:
        return "the card (T=0) wants the command sent again asking for " +
               std::to_string(count == 0 ? 256 : count) +
               " byte(s) instead of 4: it has no 4-byte code there: check that the card is a "
               "memory card and PCSCREADER_CODE_ADDRESS";
    default:
        break;
    }
    switch (statusWord) {
    case 0x6A82:
    case 0x6B00:
    case 0x6A86:
        return "the card has no memory there: check PCSCREADER_CODE_ADDRESS";
    case 0x6D00:
    case 0x6E00:
    case 0x6A81:
        // The instruction or function was not accepted, so the hint points to the command set not
        // in use now.
        return settings.commandSet == CommandSet::Standard
                   ? "this reader may need PCSCREADER_COMMAND_SET=select-card-type"
                   : "this reader may need PCSCREADER_COMMAND_SET=standard, or another "
                     "PCSCREADER_CARD_TYPE";
    case 0x6981:
    case 0x6985:
        return "the card type may be wrong: check PCSCREADER_CARD_TYPE";
    case 0x6982:
        return "the card's memory is protected";
    case 0x6581:
        return "the card's memory failed: try another card";
    default:
        return "check that the card is a memory card and the reader supports it";
    }
}

} // namespace

// On success `problem` is left as it was, so it means something only when the result is Invalid.
RecordKind Classify(const TApduRecord &record, std::string &problem) {
    char text[160];
    if (record.CLA != 0 || record.P1 != 0 || record.P2 != 0) {
        std::snprintf(text, sizeof text, "class %02X, P1 %02X, P2 %02X where the tool sends 00 00 00",
                      record.CLA, record.P1, record.P2);
        problem = text;
        return RecordKind::Invalid;
    }
    // Both lengths are compared exactly. A read record with Lc 4 falls through to Invalid even
    // though its INS and Le are right.
    if (record.INS == InsReadCode && record.Lc == 0 && record.Le == CodeLength)
        return RecordKind::ReadCode;
    if (record.INS == InsWriteCode && record.Lc == CodeLength && record.Le == 0)
        return RecordKind::WriteCode;
    std::snprintf(text, sizeof text,
                  "INS %02X with Lc %d and Le %d, where the tool sends INS 01 with Lc 0 and Le 4, "
                  "or INS 02 with Lc 4 and Le 0",
                  record.INS, static_cast<int>(record.Lc), static_cast<int>(record.Le));
    problem = text;
    return RecordKind::Invalid;
}

CardCommand ReadCodeCommand(const ReaderSettings &settings) {
    CardCommand command = Header(ReadBinary, 0x00, settings.codeAddress, CodeLength, "READ BINARY");
    // Makes CheckReply expect six bytes in all: four of code and two of status word.
    command.replyDataLength = CodeLength;
    return command;
}

// `code` must point to at least CodeLength readable bytes; no length is passed to check it by. The
// expected answer length stays 0, so a good reply to a write is the status word alone.
CardCommand WriteCodeCommand(const ReaderSettings &settings, const std::uint8_t *code) {
    const bool standard = settings.commandSet == CommandSet::Standard;
    CardCommand command = Header(standard ? UpdateBinary : WriteMemoryCard, 0x00,
                                 settings.codeAddress, CodeLength,
                                 standard ? "UPDATE BINARY" : "WRITE");
    // The data starts right after the five header bytes and ends exactly at the end of the array,
    // which is sized 5 + CodeLength.
    for (std::size_t i = 0; i < CodeLength; ++i)
        command.bytes[5 + i] = code[i];
    command.size = 5 + CodeLength;
    return command;
}

CardCommand SelectCardTypeCommand(const ReaderSettings &settings) {
    // The 1 is the number of data bytes that follow: the single card type byte, making six bytes
    // in all.
    CardCommand command = Header(SelectCardType, 0x00, 0x00, 1, "SELECT CARD TYPE");
    command.bytes[5] = settings.cardType;
    command.size = 6;
    return command;
}

// The tests run from the least answer to the fullest: nothing, too short, a bad status, then a
// wrong data length. Each relies on the ones before it, since reading the status word and taking 2
// from the length both need at least two bytes. `problem` is set only when the result is false.
bool CheckReply(const CardCommand &command, const ReaderSettings &settings,
                const std::uint8_t *reply, std::size_t length, std::string &problem) {
    const std::string sent = std::string(command.name) + " (" +
                             os::HexBytes({command.bytes.data(), command.size}) + ")";
    if (length == 0) {
        // What pcsc-lite gives when the card went before pcscd noticed.
        problem = "the reader answered " + sent +
                  " with nothing: the card was taken out or did not answer: put it back (the "
                  "right way round) and read again";
        return false;
    }
    if (length < 2) {
        problem = "the reader answered " + sent + " with " + std::to_string(length) +
                  " byte(s), too short for a status word: check the reader's driver";
        return false;
    }
    // The status word is the last two bytes, high byte first, whatever comes before it: a reply
    // ending 6A 82 gives 0x6A82.
    const std::uint16_t statusWord =
        static_cast<std::uint16_t>(reply[length - 2] << 8 | reply[length - 1]);
    if (statusWord != 0x9000) {
        problem = "the card answered " + sent + " with status " + os::HexBytes({reply + length - 2, 2}) +
                  ": " + Hint(statusWord, settings);
        return false;
    }
    // Reached only with status 90 00, so a successful status with too few or too many data bytes
    // still fails. A read answered by 90 00 alone is reported as 0 data bytes instead of 4.
    if (length - 2 != command.replyDataLength) {
        problem = "the card answered " + sent + " with " + std::to_string(length - 2) +
                  " data byte(s) instead of " + std::to_string(command.replyDataLength) +
                  ": check that the card is a memory card and the reader supports it";
        return false;
    }
    return true;
}

} // namespace pcsc
