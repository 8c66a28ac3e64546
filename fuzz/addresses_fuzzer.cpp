// libFuzzer target: the address cleaning, recognising and mining functions on
// arbitrary text (see fuzzharness::Addresses).
#include "FuzzHarness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzharness::Start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzharness::FuzzOne("addresses", fuzzharness::Addresses, data, size);
}
