// One line on standard error that says how a run goes, rewritten in place,
// and only when a person watches (standard error a terminal). Other lines
// clear it first, so that they never run into it.
#pragma once

#include "CliCommand.h"

#include <cstddef>
#include <string>

namespace cli {

class ProgressLine {
public:
    explicit ProgressLine(const Console &console) : console_(console) {}
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    void Show(const std::string &text);
    // Before any other line.
    void Clear();

private:
    const Console &console_;
    std::size_t shown_ = 0; // the characters on the line now
};

} // namespace cli
