// libFuzzer target: server bytes read as SMTP replies, in reads of any size
// (see fuzzharness::SmtpReplies).
#include "FuzzHarness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzharness::Start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzharness::FuzzOne("smtp_replies", fuzzharness::SmtpReplies, data, size);
}
