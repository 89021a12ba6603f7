// The line each failure of the PC/SC reader gives (Report, in Diagnostics.h), from
// what failed and the result PC/SC gave: what is wrong and what to do. A
// result of NoAnswer is told as the wait that ran out (`timeoutMs`).
#pragma once

#include <winscard.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pcsc {

// No context from the service.
std::string ContextFailed(LONG result, std::uint32_t timeoutMs);
// No list of the readers, or SCARD_E_NO_READERS_AVAILABLE.
std::string ListFailed(LONG result, std::uint32_t timeoutMs);
// The list came, empty.
std::string NoReaderListed();
// None of `listed` contains `filter`.
std::string NoReaderMatches(const std::string &filter, const std::vector<std::string> &listed);
// No connection to the card in `reader`.
std::string ConnectFailed(LONG result, const std::string &reader, std::uint32_t timeoutMs);
// The command named `command` (a write, or not) got no reply from the card.
std::string NotCarried(const char *command, bool write, LONG result, const std::string &reader,
                       std::uint32_t timeoutMs);
// A record that is none of the tool's two commands; `problem` from Classify.
std::string NeverSent(const std::string &problem);
// A command with no session started.
std::string NoSession(const std::string &reader);
// A reply that is not what the command asks; `problem` from CheckReply.
std::string ReplyRefused(const std::string &problem, const std::string &reader);

} // namespace pcsc
