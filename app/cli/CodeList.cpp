/*
 * Gathers a run's codes and refuses the run at the first bad one. ParseCodeList cuts the text into
 * lines and feeds them to the builder, which checks each code; Finish then gives either all the
 * codes or the problem, not both.
 */
#include "CodeList.h"

namespace cli {

bool CodeListBuilder::Add(std::string_view typed, const std::string &place) {
    std::string why;
    CardCode code = CheckedCode(typed, why);
    if (!why.empty() && !replace_) {
        problem_ = place + ": the code is refused: " + why + " (--replace writes it as the window does)";
        return false;
    }
    if (code.Held().empty()) {
        problem_ = place + ": the card would hold an empty code";
        return false;
    }
    // Keyed by what the card holds, so with --replace "ABCD1" and "ABCD2" clash as "ABCD".
    const auto [earlier, added] = places_.emplace(code.Held(), place);
    if (!added) {
        problem_ = place + ": the card would hold the same code as " + earlier->second;
        return false;
    }
    codes_.push_back(std::move(code));
    return true;
}

CodeListResult CodeListBuilder::Finish() {
    if (problem_.empty() && codes_.empty())
        problem_ = "no code to write";
    if (!problem_.empty())
        return {{}, problem_};
    // Moves the codes out, so a builder is finished once.
    return {std::move(codes_), {}};
}

CodeListResult ParseCodeList(std::string_view text, bool replace) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    CodeListBuilder builder(replace);
    for (std::size_t start = 0, number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Used only to spot blank and # lines; the line goes on untrimmed, its spaces part of the
        // code.
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string_view::npos || line[first] == '#')
            continue;
        if (!builder.Add(line, "line " + std::to_string(number)))
            break;
    }
    return builder.Finish();
}

} // namespace cli
