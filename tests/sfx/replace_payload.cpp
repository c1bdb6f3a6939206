// Test helper: makes a self-extractor the way the builder does.
//   sfx_replace_payload STUB ARCHIVE TARGET
#include <cstdio>

#include "sfx/payload_section.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s STUB ARCHIVE TARGET\n", argv[0]);
        return 2;
    }
    const sc::Status s = sc::sfx::ReplacePayload(argv[1], argv[2], argv[3]);
    if (s != sc::DTWERR_OK) {
        std::fprintf(stderr, "ReplacePayload: %d\n", s);
        return 1;
    }
    return 0;
}
