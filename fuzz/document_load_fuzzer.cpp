// libFuzzer target: an arbitrary file opened as a document, then saved, then
// the saved file opened and saved again (see fuzzharness::DocumentLoad).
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
        = fuzzharness::DocumentLoad(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!failure.empty()) {
        std::fprintf(stderr, "document_load: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
