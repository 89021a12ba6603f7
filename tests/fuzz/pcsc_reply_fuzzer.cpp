// The PC/SC reader library's handling of what comes back from a reader: the
// check of a reply (status words, lengths) to each command it sends, the
// select command's included, and around it the checks of the tool's records
// and of the settings, all of which take bytes from outside.
//
// Input: one byte of choices, the code address, the card type, four bytes of
// code, then the reply (or, for the records and settings, their bytes).
// A finding is a crash, a sanitizer report, or a result that breaks the rule
// the library keeps: only the expected data followed by 90 00 is a good
// reply, and every refusal says why on one line.
#include "readers/pcsc/CardCommands.h"
#include "readers/pcsc/ReaderSettings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace pcsc;

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool OneLine(const std::string &text) {
    return !text.empty() && text.find('\n') == std::string::npos;
}

void Reply(const CardCommand &command, const ReaderSettings &settings, const std::uint8_t *bytes,
           std::size_t size) {
    // A buffer of exactly the reply's size, so that a read past it is seen.
    std::unique_ptr<std::uint8_t[]> reply(size > 0 ? new std::uint8_t[size] : nullptr);
    if (size > 0)
        std::memcpy(reply.get(), bytes, size);
    std::string problem;
    const bool good = CheckReply(command, settings, reply.get(), size, problem);
    const bool expected = size == command.replyDataLength + 2 && bytes[size - 2] == 0x90 &&
                          bytes[size - 1] == 0x00;
    Check(good == expected);
    if (good) {
        Check(problem.empty());
    } else {
        Check(OneLine(problem));
        Check(problem.find(command.name) != std::string::npos);
    }
}

void Record(const std::uint8_t *bytes, std::size_t size) {
    TApduRecord record{};
    std::memcpy(&record, bytes, size < sizeof record ? size : sizeof record);
    std::string problem;
    const RecordKind kind = Classify(record, problem);
    const bool plain = record.CLA == 0 && record.P1 == 0 && record.P2 == 0;
    const bool read = plain && record.INS == InsReadCode && record.Lc == 0 && record.Le == CodeLength;
    const bool write = plain && record.INS == InsWriteCode && record.Lc == CodeLength && record.Le == 0;
    Check(kind == (read ? RecordKind::ReadCode : write ? RecordKind::WriteCode : RecordKind::Invalid));
    Check(kind == RecordKind::Invalid ? OneLine(problem) : problem.empty());
}

void Setting(std::uint8_t which, const std::uint8_t *bytes, std::size_t size) {
    static const char *const names[] = {SettingNames::Reader, SettingNames::CodeAddress,
                                        SettingNames::CommandSet, SettingNames::CardType,
                                        SettingNames::Timeout};
    const char *name = names[which % 5];
    const std::string value(reinterpret_cast<const char *>(bytes), size);
    std::string problem;
    const auto settings = ReadSettings(
        [&](const char *asked) {
            return std::strcmp(asked, name) == 0 ? std::optional<std::string>(value) : std::nullopt;
        },
        problem);
    if (settings) {
        Check(settings->timeoutMs >= 1 && settings->timeoutMs <= LongestTimeoutMs);
    } else {
        Check(problem.find(name) != std::string::npos);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 7)
        return 0;
    const std::uint8_t choices = data[0];
    ReaderSettings settings;
    settings.commandSet = choices & 1 ? CommandSet::SelectCardType : CommandSet::Standard;
    settings.codeAddress = data[1];
    settings.cardType = data[2];
    const std::uint8_t *code = data + 3;
    const std::uint8_t *rest = data + 7;
    const std::size_t restSize = size - 7;

    const CardCommand read = ReadCodeCommand(settings);
    const CardCommand write = WriteCodeCommand(settings, code);
    const CardCommand select = SelectCardTypeCommand(settings);
    Check(read.size == 5 && read.bytes[0] == 0xFF && read.bytes[1] == 0xB0 &&
          read.bytes[3] == settings.codeAddress && read.bytes[4] == CodeLength);
    Check(write.size == 5 + CodeLength && std::memcmp(write.bytes.data() + 5, code, CodeLength) == 0 &&
          write.bytes[1] == (settings.commandSet == CommandSet::Standard ? 0xD6 : 0xD0));
    Check(select.size == 6 && select.bytes[5] == settings.cardType && select.replyDataLength == 0);

    switch ((choices >> 1) % 5) {
    case 0:
        Reply(read, settings, rest, restSize);
        break;
    case 1:
        Reply(write, settings, rest, restSize);
        break;
    case 2:
        Reply(select, settings, rest, restSize);
        break;
    case 3:
        Record(rest, restSize);
        break;
    default:
        Setting(choices >> 4, rest, restSize);
    }
    return 0;
}
