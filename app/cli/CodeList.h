// The codes of a run, each checked before the first card as `write` checks
// one, and none that a card would hold the same as another.
#pragma once

#include "CardCode.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct CodeListResult {
    std::vector<CardCode> codes;
    std::string problem; // "" when every code is good; else the first one refused
};

// Gathers the codes one by one, each with the place it comes from ("line 3",
// "code 12") for the problem that names it.
class CodeListBuilder {
public:
    explicit CodeListBuilder(bool replace) : replace_(replace) {}

    // False, with `problem`, when the code is refused.
    bool Add(std::string_view typed, const std::string &place);
    // The codes, or the problem of an empty list.
    CodeListResult Finish();
    const std::string &Problem() const { return problem_; }

private:
    bool replace_;
    std::vector<CardCode> codes_;
    std::map<std::string, std::string> places_; // what a card holds -> where it came from
    std::string problem_;
};

// The codes of a UTF-8 text, one per line (LF or CR LF), a byte order mark
// allowed first; blank lines and lines whose first character other than
// spaces is '#' are skipped. The problem names the line.
CodeListResult ParseCodeList(std::string_view text, bool replace);

} // namespace cli
