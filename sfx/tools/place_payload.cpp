// Build step of sealsfx: puts the payload section behind every other section of the linked and
// objcopy-extended stub, then checks the result as the builder and the stub will.
#include <cstdio>
#include <string>

#include "sfx/payload_section.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s STUB\n", argv[0]);
        return 2;
    }
    const std::string stub = argv[1];
    if (const sc::Status s = sc::sfx::PlacePayloadLast(stub); s != sc::DTWERR_OK) {
        std::fprintf(stderr, "%s: cannot place the payload section last (status %d)\n",
                     stub.c_str(), s);
        return 1;
    }
    sc::sfx::PayloadLocation location;
    if (const sc::Status s = sc::sfx::CheckStub(stub, location); s != sc::DTWERR_OK) {
        std::fprintf(stderr, "%s: not a valid stub after placing (status %d)\n", stub.c_str(), s);
        return 1;
    }
    if (location.size != sc::sfx::kPlaceholderSize) {
        std::fprintf(stderr, "%s: placeholder of %llu bytes\n", stub.c_str(),
                     static_cast<unsigned long long>(location.size));
        return 1;
    }
    return 0;
}
