// Fuzz target for the tag readers: the bytes as an ID3v2 tag (from its header on) and as
// the items and footer of an APEv2 tag. Every field must be terminated UTF-8 text of a
// bounded length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sonvox/modules/input_file/sv_tags.h"

namespace {

void check_field(void *, const char *name, const char *value)
{
    if (!name || !value || std::strlen(value) > 1024 || std::strlen(name) > 32)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size >= 10 && sv_id3v2_tag_size(data) > 0)
        sv_id3v2_fields(data, size, check_field, nullptr);
    if (size >= 32) {
        uint32_t count = 0;
        const size_t items = sv_apev2_items_size(data + size - 32, &count);
        if (items > 0 && items <= size - 32)
            sv_apev2_fields(data + size - 32 - items, items, count, check_field, nullptr);
    }
    return 0;
}
