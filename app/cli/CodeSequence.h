// The codes of a run given as a first code and a count: the decimal digits at
// the end of the first code counted up, keeping their width and what stands
// before them (0001 ... 0500; A001 ... A020).
#pragma once

#include "CodeList.h"

#include <string_view>

namespace cli {

// The `count` codes from `first`, each checked as a list's are; a problem
// when `first` ends in no digit, or the last code would need more digits.
CodeListResult MakeCodeSequence(std::string_view first, long long count, bool replace);

} // namespace cli
