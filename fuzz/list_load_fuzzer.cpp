// libFuzzer target: an arbitrary file read as a list file, the rows written
// back and read again (see fuzzharness::ListLoad).
#include "FuzzHarness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzharness::Start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzharness::FuzzOne("list_load", fuzzharness::ListLoad, data, size);
}
