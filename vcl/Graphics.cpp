// A picture's stored bytes: a resource's in place, or a copy of bytes given.
#include "Graphics.h"

#include "Resources.h"

void TStoredGraphic::LoadFromResourceName(const AnsiString &name) {
    ReadHeader(ResourceBytes(name), name);
    copy_.reset();
}

void TStoredGraphic::LoadFromMemory(const std::uint8_t *data, std::size_t size) {
    auto copy = std::make_shared<std::vector<std::uint8_t>>(data, data + size);
    ReadHeader(*copy, "");
    copy_ = std::move(copy);
}
