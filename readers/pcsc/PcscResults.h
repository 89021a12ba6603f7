// What the session logic reads in a PC/SC result: whether the call got no
// answer in time, and what a failure says of the service, the context and the
// card.
#pragma once

#include <winscard.h>

namespace pcsc {

// What a call past its deadline gives: the call itself goes on, alone.
inline constexpr LONG NoAnswer = SCARD_E_TIMEOUT;

inline bool ServiceGone(LONG result) {
    return result == SCARD_E_NO_SERVICE || result == SCARD_E_SERVICE_STOPPED;
}

// The context is no good any more: the service restarted and forgot it, or
// the reader it chose was unplugged (and may be back under another name).
inline bool ContextLost(LONG result) {
    return ServiceGone(result) || result == SCARD_E_INVALID_HANDLE ||
           result == SCARD_E_UNKNOWN_READER || result == SCARD_E_READER_UNAVAILABLE;
}

inline bool CardGone(LONG result) {
    return result == SCARD_W_REMOVED_CARD || result == SCARD_E_NO_SMARTCARD;
}

} // namespace pcsc
