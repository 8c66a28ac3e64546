// libFuzzer target: the address cleaning, recognising and mining functions on
// arbitrary text (see fuzzharness::Addresses).
#include "FuzzHarness.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzharness::Start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string failure
        = fuzzharness::Addresses(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!failure.empty()) {
        std::fprintf(stderr, "addresses: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
