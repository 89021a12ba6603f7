// Fuzzes the card core: TCardAccess over entries whose results and record
// writes come from the input, driven in the order the input gives.
//
// A finding is any crash or sanitizer report, and any of these, checked at
// every entry call and after every operation against a model of the records:
// - a byte of the session record or the APDU record that differs from what the
//   tool sets (session bytes 0, 2, 3; the APDU header, the text and its zero in
//   SendData, ReplyData[4] after a read) and from what the entries left there:
//   the Tail and the library's session bytes stay as the library left them;
// - a byte written before or after TCardAccess (guard bytes around it);
// - a report other than the one the result calls for, or a wrong handle;
// - a code read back that is longer than four bytes or holds a zero byte.
//
// Input, read from the front (an exhausted input reads as zeros):
//   byte 0: which entries the library has (bit 0 AC_Open, 1 AC_StartSession,
//           2 AC_ExchangeAPDU, 3 AC_EndSession, 4 AC_Close); a missing one is null
//   then operations until the input ends, one byte each (value % 5):
//     0 OpenReader, 1 StartSession, 2 ReadCode, 4 CloseReader,
//     3 WriteCode, followed by the text's length (2 bytes, little-endian,
//       % 1001) and its bytes
//   every entry call takes its result (4 bytes, little-endian); AC_StartSession
//   and AC_ExchangeAPDU then take a count of writes into their record (1 byte,
//   % 8), each an offset (2 bytes, little-endian, % the record's size), a
//   length (1 byte, cut at the record's end) and the bytes.
#include "card/CardAccess.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

#define CHECK(condition, ...)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "card_access_fuzzer: " __VA_ARGS__);                              \
            std::fprintf(stderr, "\n");                                                            \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

class Cursor {
public:
    Cursor(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return position_ == size_; }
    std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
    std::int32_t Int32() {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8)
            value |= std::uint32_t(Byte()) << shift;
        return static_cast<std::int32_t>(value);
    }
    // At most length bytes: fewer when the input ends first.
    std::vector<std::uint8_t> Bytes(std::size_t length) {
        const std::size_t taken = std::min(length, size_ - position_);
        std::vector<std::uint8_t> bytes(data_ + position_, data_ + position_ + taken);
        position_ += taken;
        return bytes;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

constexpr std::size_t GuardSize = 64;
constexpr std::uint8_t GuardByte = 0xA5;

// Guard bytes on both sides of the tool's state catch stray writes next to it;
// ASan catches those further away.
struct Guarded {
    std::uint8_t before[GuardSize];
    TCardAccess card;
    std::uint8_t after[GuardSize];
};

// One input's run: the tool, what the records must hold, what the entries saw.
struct Run {
    Run(Cursor cursor, Guarded *state) : input(cursor), guarded(state) {}

    Cursor input;
    Guarded *guarded;
    TSessionRecord session{}; // what the session record must hold now
    TApduRecord apdu{};       // what the APDU record must hold now
    std::uint8_t handle = 0;  // what the entries must be given
    std::vector<std::string> reports;
    std::vector<const char *> entries; // called during the current operation
    std::int32_t lastResult = 0;
};

Run *run = nullptr;

TCardAccess &Card() {
    return run->guarded->card;
}

bool SameBytes(const void *a, const void *b, std::size_t size) {
    return std::memcmp(a, b, size) == 0;
}

// The first byte at which two records differ, for the finding's message.
template <typename Record> std::size_t FirstDifference(const Record &a, const Record &b) {
    const auto *x = reinterpret_cast<const std::uint8_t *>(&a);
    const auto *y = reinterpret_cast<const std::uint8_t *>(&b);
    std::size_t offset = 0;
    while (offset < sizeof(Record) && x[offset] == y[offset])
        ++offset;
    return offset;
}

void CheckGuards(const char *when) {
    for (std::size_t i = 0; i < GuardSize; ++i) {
        CHECK(run->guarded->before[i] == GuardByte, "%s: byte %zu before TCardAccess overwritten",
              when, GuardSize - i);
        CHECK(run->guarded->after[i] == GuardByte, "%s: byte %zu after TCardAccess overwritten",
              when, i);
    }
}

// Both records hold exactly what the model says.
void CheckRecords(const char *when) {
    CHECK(SameBytes(&Card().Session, &run->session, sizeof(TSessionRecord)),
          "%s: session record byte %zu is not what the tool sets or the library left", when,
          FirstDifference(Card().Session, run->session));
    CHECK(SameBytes(&Card().Apdu, &run->apdu, sizeof(TApduRecord)),
          "%s: APDU record byte %zu is not what the tool sets or the library left", when,
          FirstDifference(Card().Apdu, run->apdu));
    CheckGuards(when);
}

// What a library may do with the record it is given: write anywhere in it.
template <typename Record> void WriteIntoRecord(Record &record) {
    auto *bytes = reinterpret_cast<std::uint8_t *>(&record);
    const int writes = run->input.Byte() % 8;
    for (int i = 0; i < writes; ++i) {
        const std::size_t offset = run->input.Word() % sizeof(Record);
        const std::size_t length =
            std::min<std::size_t>(run->input.Byte(), sizeof(Record) - offset);
        const std::vector<std::uint8_t> written = run->input.Bytes(length);
        if (!written.empty())
            std::memcpy(bytes + offset, written.data(), written.size());
    }
}

void CheckHandle(const char *entry, std::int32_t handle) {
    CHECK(handle == std::int32_t(run->handle), "%s given handle %d, not %d", entry, handle,
          int(run->handle));
}

extern "C" {

std::int32_t AC_CALL FakeOpen(std::int32_t first, std::int32_t second) {
    run->entries.push_back("AC_Open");
    CHECK(first == 255 && second == 15, "AC_Open(%d, %d), not (255, 15)", first, second);
    CheckRecords("AC_Open");
    return run->lastResult = run->input.Int32();
}

std::int32_t AC_CALL FakeStartSession(std::int32_t handle, TSessionRecord *session) {
    run->entries.push_back("AC_StartSession");
    CheckHandle("AC_StartSession", handle);
    CHECK(session == &Card().Session, "AC_StartSession given another session record");
    CheckRecords("AC_StartSession");
    run->lastResult = run->input.Int32();
    WriteIntoRecord(*session);
    run->session = *session;
    return run->lastResult;
}

std::int32_t AC_CALL FakeExchange(std::int32_t handle, TApduRecord *apdu) {
    run->entries.push_back("AC_ExchangeAPDU");
    CheckHandle("AC_ExchangeAPDU", handle);
    CHECK(apdu == &Card().Apdu, "AC_ExchangeAPDU given another APDU record");
    CheckRecords("AC_ExchangeAPDU");
    run->lastResult = run->input.Int32();
    WriteIntoRecord(*apdu);
    run->apdu = *apdu;
    return run->lastResult;
}

std::int32_t AC_CALL FakeEndSession(std::int32_t handle) {
    run->entries.push_back("AC_EndSession");
    CheckHandle("AC_EndSession", handle);
    CheckRecords("AC_EndSession");
    return run->input.Int32();
}

std::int32_t AC_CALL FakeClose(std::int32_t handle) {
    run->entries.push_back("AC_Close");
    CheckHandle("AC_Close", handle);
    CheckRecords("AC_Close");
    return run->input.Int32();
}

} // extern "C"

// Each operation runs once its model says what the tool must set first; the
// entry's result then decides the report.
void ExpectEntries(const std::vector<const char *> &expected, const char *operation) {
    CHECK(run->entries.size() == expected.size(), "%s called %zu entries, not %zu", operation,
          run->entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        CHECK(std::strcmp(run->entries[i], expected[i]) == 0, "%s called %s, not %s", operation,
              run->entries[i], expected[i]);
    run->entries.clear();
}

void ExpectReport(bool failed, const char *text, const char *operation) {
    if (failed) {
        CHECK(run->reports.size() == 1 && run->reports[0] == text, "%s: %zu reports, not \"%s\"",
              operation, run->reports.size(), text);
    } else {
        CHECK(run->reports.empty(), "%s reported \"%s\" after a success", operation,
              run->reports[0].c_str());
    }
    run->reports.clear();
}

// Sets the APDU header the way every exchange must carry it.
void ModelHeader(std::uint8_t ins, std::int32_t lc, std::int32_t le) {
    run->apdu.CLA = 0;
    run->apdu.INS = ins;
    run->apdu.P1 = 0;
    run->apdu.P2 = 0;
    run->apdu.Lc = lc;
    run->apdu.Le = le;
}

void OpenReader() {
    const bool present = Card().Library.AC_Open != nullptr;
    Card().OpenReader();
    const std::int32_t result = present ? run->lastResult : -1;
    ExpectEntries(present ? std::vector<const char *>{"AC_Open"} : std::vector<const char *>{},
                  "OpenReader");
    run->handle = static_cast<std::uint8_t>(static_cast<std::uint32_t>(result) & 0xFFu);
    CHECK(Card().Library.ReaderHandle == run->handle, "OpenReader kept handle %d, not %d",
          int(Card().Library.ReaderHandle), int(run->handle));
    ExpectReport(result < 0, CardTexts::ReaderMissing, "OpenReader");
    CheckRecords("after OpenReader");
}

void StartSession() {
    const bool present = Card().Library.AC_StartSession != nullptr;
    // Set before the entry is looked at; the fake entry checks them.
    run->session.Bytes[0] = 11;
    run->session.Bytes[2] = 0;
    run->session.Bytes[3] = 0;
    Card().StartSession();
    ExpectEntries(present ? std::vector<const char *>{"AC_StartSession"}
                          : std::vector<const char *>{},
                  "StartSession");
    ExpectReport(!present || run->lastResult < 0, CardTexts::SessionFailed, "StartSession");
    CheckRecords("after StartSession");
}

void ReadCode() {
    const bool present = Card().Library.AC_ExchangeAPDU != nullptr;
    ModelHeader(InsReadCode, 0, CodeLength);
    const std::string code = Card().ReadCode();
    ExpectEntries(present ? std::vector<const char *>{"AC_ExchangeAPDU"}
                          : std::vector<const char *>{},
                  "ReadCode");
    ExpectReport(!present || run->lastResult < 0, CardTexts::CardMissing, "ReadCode");
    // The one byte a read sets after the exchange: the code's end.
    run->apdu.ReplyData[CodeLength] = 0;
    CheckRecords("after ReadCode");

    CHECK(code.size() <= std::size_t(CodeLength), "ReadCode returned %zu bytes", code.size());
    CHECK(code.find('\0') == std::string::npos, "ReadCode returned a zero byte");
    std::size_t length = 0;
    while (length < std::size_t(CodeLength) && run->apdu.ReplyData[length] != 0)
        ++length;
    CHECK(SameBytes(code.data(), run->apdu.ReplyData, length) && code.size() == length,
          "ReadCode returned %zu bytes, not the reply's first %zu", code.size(), length);
}

void WriteCode(const std::string &text) {
    const bool present = Card().Library.AC_ExchangeAPDU != nullptr;
    ModelHeader(InsWriteCode, CodeLength, 0);
    // The text's first bytes and a zero; bytes past it keep what they held.
    const std::size_t copied = std::min(text.size(), ApduDataSize - 1);
    std::memcpy(run->apdu.SendData, text.data(), copied);
    run->apdu.SendData[copied] = 0;
    Card().WriteCode(text);
    ExpectEntries(present ? std::vector<const char *>{"AC_ExchangeAPDU"}
                          : std::vector<const char *>{},
                  "WriteCode");
    ExpectReport(!present || run->lastResult < 0, CardTexts::CardMissing, "WriteCode");
    CheckRecords("after WriteCode");
}

void CloseReader() {
    std::vector<const char *> expected;
    if (Card().Library.AC_EndSession)
        expected.push_back("AC_EndSession");
    if (Card().Library.AC_Close)
        expected.push_back("AC_Close");
    Card().CloseReader();
    ExpectEntries(expected, "CloseReader");
    ExpectReport(false, "", "CloseReader");
    CheckRecords("after CloseReader");
}

constexpr int MaxOperations = 64;
constexpr std::size_t MaxTextLength = 1000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The guard bytes are set before the tool's state is made in between.
    void *raw = ::operator new(sizeof(Guarded));
    std::memset(raw, GuardByte, sizeof(Guarded));
    auto *whole = static_cast<Guarded *>(raw);
    new (&whole->card) TCardAccess;

    Run state(Cursor(data, size), whole);
    run = &state;
    TCardAccess &card = whole->card;
    card.OnFailure = [](const std::string &report) { run->reports.push_back(report); };

    const std::uint8_t present = state.input.Byte();
    card.Library.AC_Open = present & 1 ? FakeOpen : nullptr;
    card.Library.AC_StartSession = present & 2 ? FakeStartSession : nullptr;
    card.Library.AC_ExchangeAPDU = present & 4 ? FakeExchange : nullptr;
    card.Library.AC_EndSession = present & 8 ? FakeEndSession : nullptr;
    card.Library.AC_Close = present & 16 ? FakeClose : nullptr;
    CheckRecords("when created");

    for (int i = 0; i < MaxOperations && !state.input.Empty(); ++i) {
        switch (state.input.Byte() % 5) {
        case 0:
            OpenReader();
            break;
        case 1:
            StartSession();
            break;
        case 2:
            ReadCode();
            break;
        case 3: {
            const std::size_t length = state.input.Word() % (MaxTextLength + 1);
            const std::vector<std::uint8_t> bytes = state.input.Bytes(length);
            WriteCode(std::string(bytes.begin(), bytes.end()));
            break;
        }
        case 4:
            CloseReader();
            break;
        }
    }

    card.~TCardAccess();
    ::operator delete(raw);
    run = nullptr;
    return 0;
}
