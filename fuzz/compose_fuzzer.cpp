// libFuzzer target: one message composed from arbitrary texts and field
// values (see fuzzharness::Compose).
#include "FuzzHarness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzharness::Start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzharness::FuzzOne("compose", fuzzharness::Compose, data, size);
}
