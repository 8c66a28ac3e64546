// libFuzzer target: an arbitrary file opened as a document, then saved, then
// the saved file opened and saved again (see fuzzharness::DocumentLoad).
#include "FuzzHarness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzharness::Start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzharness::FuzzOne("document_load", fuzzharness::DocumentLoad, data, size);
}
