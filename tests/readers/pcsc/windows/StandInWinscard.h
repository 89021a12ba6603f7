// What the stand-in winscard.dll (StandInWinscard.cpp) reads and writes: one
// reader, "Stand-in Reader 0", holding a memory card described by a small
// text file, named by the environment variable StandInCardVariable. Read at
// every call, so a test may change it between calls.
//
// One line per fact, a word and its values:
//   memory 31 32 33 34   the card's memory from address 0, in hex (at most
//                        256 bytes; bytes not given read FF)
//   status 6A 82         every command is answered with this status alone and
//                        carried out not at all
//   no-card              the reader is empty
//   no-reader            no reader is plugged in
//   no-service           the Smart Card service is not running
//   reset                another program reset the card: the next command
//                        on a connection made before gets SCARD_W_RESET_CARD
//                        (and this line goes)
//   silent               commands are taken and not answered until this
//                        line goes (a card that answers late)
// The stand-in appends "sent <bytes in hex>" for each command it receives,
// and rewrites the memory line after a write; "answered late" follows the
// "sent" line of a command that waited for the silent line to go.
#pragma once

inline constexpr char StandInCardVariable[] = "STANDIN_WINSCARD_CARD";
inline constexpr char StandInReaderName[] = "Stand-in Reader 0";
