/*
 * Ends the process after flushing every open C output stream.
 */
#include "System.h"

#include <cstdio>
#include <cstdlib>

void Halt(int exitCode) {
    std::fflush(nullptr);
    std::exit(exitCode);
}
