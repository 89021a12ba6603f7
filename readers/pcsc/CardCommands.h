// The tool's two records, read code and write code, as the commands readers
// take for memory cards, and the check of the reader's reply.
#pragma once

#include "ReaderSettings.h"

#include "card/ReaderRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pcsc {

// A short command as sent to the reader.
struct CardCommand {
    std::array<std::uint8_t, 5 + CodeLength> bytes{};
    std::size_t size = 0;
    const char *name = "";             // for messages
    std::size_t replyDataLength = 0;   // data bytes expected before the status word
};

enum class RecordKind { ReadCode, WriteCode, Invalid };

// Which of the tool's two commands the record holds: class 0, both
// parameters 0, and either INS 1 with Lc 0 and Le 4, or INS 2 with Lc 4 and
// Le 0. Anything else is Invalid, and `problem` says what is wrong.
RecordKind Classify(const TApduRecord &record, std::string &problem);

// FF B0 00 aa 04 in both command sets.
CardCommand ReadCodeCommand(const ReaderSettings &settings);
// FF D6 00 aa 04 (standard) or FF D0 00 aa 04 (select-card-type), then the
// first CodeLength bytes of `code`.
CardCommand WriteCodeCommand(const ReaderSettings &settings, const std::uint8_t *code);
// FF A4 00 00 01 tt, sent before each read and each write in the
// select-card-type set.
CardCommand SelectCardTypeCommand(const ReaderSettings &settings);

// True when `reply` is exactly the expected data followed by 90 00. Otherwise
// `problem` says what came back instead, with a hint where one helps.
bool CheckReply(const CardCommand &command, const ReaderSettings &settings,
                const std::uint8_t *reply, std::size_t length, std::string &problem);

} // namespace pcsc
