// The reader library's settings and reply checks, which need no PC/SC service.
#include "readers/pcsc/CardCommands.h"
#include "readers/pcsc/ReaderSettings.h"
#include "os/Hex.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace pcsc;

namespace {

// Runs ReadSettings against a map in place of the process's environment, so a test neither changes
// real variables nor depends on them. A name missing from the map comes back as nullopt, meaning
// unset, while a name mapped to "" comes back as an empty string. This keeps the two cases
// distinct for the tests below.
std::optional<ReaderSettings> Read(const std::map<std::string, std::string> &environment,
                                   std::string &problem) {
    return ReadSettings(
        [&environment](const char *name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            if (found == environment.end())
                return std::nullopt;
            return found->second;
        },
        problem);
}

TEST(ReaderSettings, UnsetOrEmptySettingsGiveTheDefaults) {
    // Two rounds: no variable present at all, then all five present but empty. Both must end in
    // the same defaults.
    for (const auto &environment :
         {std::map<std::string, std::string>{},
          std::map<std::string, std::string>{{"PCSCREADER_READER", ""},
                                             {"PCSCREADER_CODE_ADDRESS", ""},
                                             {"PCSCREADER_COMMAND_SET", ""},
                                             {"PCSCREADER_CARD_TYPE", ""},
                                             {"PCSCREADER_TIMEOUT_MS", ""}}}) {
        std::string problem;
        const auto settings = Read(environment, problem);
        // Stops the test here when nothing was returned, since the lines below dereference the
        // optional.
        ASSERT_TRUE(settings) << problem;
        EXPECT_EQ(settings->readerFilter, "");
        EXPECT_EQ(settings->codeAddress, 0);
        EXPECT_EQ(settings->commandSet, CommandSet::Standard);
        EXPECT_EQ(settings->cardType, 1);
        EXPECT_EQ(settings->timeoutMs, 5000u);
    }
}

TEST(ReaderSettings, TheTimeoutIsMillisecondsFrom1To600000) {
    // -1 marks text that must be refused. "05000" has to give 5000, so a leading zero does not
    // mean octal, which would give 2560. 600000 and 600001 sit on either side of the upper limit,
    // and the twenty-digit number is too large even for 64 bits.
    const std::map<std::string, long> cases{
        {"1", 1},    {"300", 300},  {"05000", 5000}, {"600000", 600000}, {"600001", -1},
        {"0", -1},   {"-5", -1},    {"1.5", -1},     {"0x10", -1},       {"5 s", -1},
        {" 5", -1},  {"99999999999999999999", -1},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        std::string problem;
        const auto settings = Read({{"PCSCREADER_TIMEOUT_MS", text}}, problem);
        if (expected < 0) {
            EXPECT_FALSE(settings);
            // The message must quote the setting with its text exactly as given, so rewording it
            // in ReadSettings means changing this string too.
            EXPECT_NE(problem.find("PCSCREADER_TIMEOUT_MS=\"" + text +
                                   "\" is not a wait in milliseconds from 1 to 600000"),
                      std::string::npos)
                << problem;
            continue;
        }
        ASSERT_TRUE(settings) << problem;
        // The cast loses nothing: refused rows have already left through the continue, and the
        // largest accepted value is 600000.
        EXPECT_EQ(settings->timeoutMs, static_cast<std::uint32_t>(expected));
    }
}

TEST(ReaderSettings, BytesAreDecimalOrHexAfter0xAndNothingElse) {
    // Again -1 means refused. "007" is plain decimal 7, and "0XfF" shows that the prefix and the
    // digits may be in either case: 15 * 16 + 15 = 255. "256" and "0x100" are the first values
    // past one byte.
    const std::map<std::string, int> cases{
        {"0", 0},     {"7", 7},     {"007", 7},    {"255", 255}, {"0x10", 16}, {"0XfF", 255},
        {"0x0", 0},   {"256", -1},  {"1000", -1},  {"-1", -1},   {"+1", -1},   {" 1", -1},
        {"1 ", -1},   {"0x", -1},   {"0x100", -1}, {"1e2", -1},  {"12a", -1},  {"0x1g", -1},
        {"ten", -1},  {"0b1", -1},  {"99999999999999999999", -1},
    };
    // Both settings go through the same table, so they must accept and refuse the same texts.
    for (const char *name : {"PCSCREADER_CODE_ADDRESS", "PCSCREADER_CARD_TYPE"}) {
        for (const auto &[text, expected] : cases) {
            SCOPED_TRACE(std::string(name) + "=" + text);
            std::string problem;
            const auto settings = Read({{name, text}}, problem);
            if (expected < 0) {
                EXPECT_FALSE(settings);
                EXPECT_NE(problem.find(std::string(name) + "=\"" + text + "\""), std::string::npos)
                    << problem;
                continue;
            }
            ASSERT_TRUE(settings) << problem;
            // Wrapped in std::string to compare the characters; == on two const char pointers
            // would compare addresses.
            const bool address = std::string(name) == "PCSCREADER_CODE_ADDRESS";
            EXPECT_EQ(address ? settings->codeAddress : settings->cardType, expected);
            // The setting not given must keep its default, card type 1 or address 0, which catches
            // a value stored in the wrong field.
            EXPECT_EQ(address ? settings->cardType : settings->codeAddress, address ? 1 : 0);
        }
    }
}

TEST(ReaderSettings, TheCommandSetIsOneOfTwoNames) {
    // nullopt marks a refused name. The match is exact: a capital letter, a shortened name or a
    // trailing space is enough to fail.
    const std::map<std::string, std::optional<CommandSet>> cases{
        {"standard", CommandSet::Standard},
        {"select-card-type", CommandSet::SelectCardType},
        {"Standard", std::nullopt},
        {"select", std::nullopt},
        {"standard ", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        std::string problem;
        const auto settings = Read({{"PCSCREADER_COMMAND_SET", text}}, problem);
        // Once this holds, both optionals are filled or both are empty, so dereferencing expected
        // below is valid.
        ASSERT_EQ(settings.has_value(), expected.has_value()) << problem;
        if (settings) {
            EXPECT_EQ(settings->commandSet, *expected);
        } else {
            EXPECT_NE(problem.find("neither standard nor select-card-type"), std::string::npos);
        }
    }
}

TEST(CardCommands, OnlyTheExpectedDataFollowedBy9000IsAGoodReply) {
    const ReaderSettings settings;
    const CardCommand read = ReadCodeCommand(settings);
    const std::uint8_t code[] = {'5', '6', '7', '8'};
    const CardCommand write = WriteCodeCommand(settings, code);
    // The command is held by reference, so read and write must outlive the table. The problem text
    // is only a fragment to be found in the full message.
    struct Case {
        const CardCommand &command;
        std::vector<std::uint8_t> reply;
        const char *problem; // null: good
    };
    // The last two bytes of a reply are its status and the rest is data: a read needs four data
    // bytes, a write none. So '1' '2' '3' 90 00 fails on its length despite the good status. After
    // 61 or 6C the second byte is a count, where 0x10 means 16 and 00 means 256.
    const Case cases[] = {
        {read, {'1', '2', '3', '4', 0x90, 0x00}, nullptr},
        {write, {0x90, 0x00}, nullptr},
        {read, {'1', '2', '3', 0x90, 0x00}, "with 3 data byte(s) instead of 4"},
        {read, {'1', '2', '3', '4', '5', 0x90, 0x00}, "with 5 data byte(s) instead of 4"},
        {read, {0x90, 0x00}, "with 0 data byte(s) instead of 4"},
        {write, {'1', 0x90, 0x00}, "with 1 data byte(s) instead of 0"},
        {read, {'1', '2', '3', '4', 0x62, 0x82}, "with status 62 82"},
        {read, {0x6A, 0x82}, "with status 6A 82: the card has no memory there"},
        {write, {0x6D, 0x00}, "PCSCREADER_COMMAND_SET=select-card-type"},
        {read, {0x90}, "1 byte(s), too short for a status word: check the reader's driver"},
        {read, {}, "with nothing: the card was taken out or did not answer: put it back"},
        {write, {}, "with nothing: the card was taken out or did not answer"},
        // T=0 cards' two-step answers, which the reader should have finished.
        {read, {0x61, 0x10}, "with status 61 10: the card (T=0) has 16 byte(s) of answer waiting"},
        {read, {0x61, 0x00}, "has 256 byte(s) of answer waiting, which the reader should have "
                             "fetched (GET RESPONSE): the reader's driver does not finish T=0"},
        {read, {0x6C, 0x02}, "with status 6C 02: the card (T=0) wants the command sent again "
                             "asking for 2 byte(s) instead of 4"},
        {write, {0x6C, 0x00}, "asking for 256 byte(s) instead of 4: it has no 4-byte code there"},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(std::string(each.command.name) + " answered " +
                     os::HexBytes(each.reply));
        std::string problem;
        // For the empty replies size() is 0 and data() may be null, so the length alone says that
        // there is nothing to read.
        EXPECT_EQ(CheckReply(each.command, settings, each.reply.data(), each.reply.size(), problem),
                  each.problem == nullptr);
        if (each.problem) {
            EXPECT_NE(problem.find(each.problem), std::string::npos) << problem;
        }
    }
}

} // namespace
