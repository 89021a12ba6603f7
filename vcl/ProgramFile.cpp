// What both platforms' halves share (qt/ProgramFile.cpp, win32/ProgramFile.cpp).
#include "ProgramFile.h"

bool ProgramFileReader::Covers(const char *from, std::size_t size) const {
    return IsOpen() && from >= begin_ && size <= size_ && static_cast<std::size_t>(from - begin_) <= size_ - size;
}
