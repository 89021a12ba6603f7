#include "Diagnostics.h"

#include <cstdio>

void Complain(const std::string &line) {
    const std::string text = "pcsc reader: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}
