// The simulated reader's settings: environment variables, else readers.conf,
// read by this library at every AC_Open. An empty variable counts as unset.
#pragma once

namespace simulator::SettingNames {
inline constexpr char StateFile[] = "SIMREADER_STATE_FILE";   // the card's file
inline constexpr char Faults[] = "SIMREADER_FAULTS";          // no-reader,no-session,no-card
inline constexpr char OpenResult[] = "SIMREADER_OPEN_RESULT"; // AC_Open's result, default 1
inline constexpr char Slot[] = "SIMREADER_SLOT";               // the slot file, if any
} // namespace simulator::SettingNames
