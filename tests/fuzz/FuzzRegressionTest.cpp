// Every seed and every saved finding of the fuzz targets, one test each,
// through the harness the targets use.
#include "FuzzHarness.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace fs = std::filesystem;

namespace {

// One replay input: the name under which the harness check is found in kTargets, and the file
// whose bytes are fed to it.
struct Input {
    std::string target; // a fuzz target: "document_load", "addresses", "compose", "list_load" or "smtp_replies"
    fs::path file;
};

// Gathers the inputs of one target from the seeds root and then the regressions root, each under a
// subfolder named after the target. A missing subfolder is skipped. Only regular files count, and
// names starting with '.' or ending in ".md" are left out.
std::vector<Input> inputsOf(const std::string& target)
{
    std::vector<Input> inputs;
    for (const fs::path& root : {fs::path(BRV_FUZZ_SEEDS), fs::path(BRV_FUZZ_REGRESSIONS)}) {
        const fs::path dir = root / target;
        if (!fs::is_directory(dir))
            continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().filename().string().front() != '.'
                && entry.path().extension() != ".md")
                inputs.push_back({target, entry.path()});
    }
    // Directory iteration has no fixed order. Sorting by full path keeps the test order stable
    // from run to run, and with it the index-based names made by testName.
    std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.file < b.file; });
    return inputs;
}

using Check = std::string (*)(QByteArrayView);
// std::map iterates its keys in alphabetical order, so allInputs groups the inputs by target name
// in that order, not in the order written here.
const std::map<std::string, Check> kTargets{
    {"document_load", fuzzharness::DocumentLoad},
    {"addresses", fuzzharness::Addresses},
    {"compose", fuzzharness::Compose},
    {"list_load", fuzzharness::ListLoad},
    {"smtp_replies", fuzzharness::SmtpReplies},
};

std::vector<Input> allInputs()
{
    std::vector<Input> all;
    for (const auto& [target, check] : kTargets) {
        const std::vector<Input> inputs = inputsOf(target);
        all.insert(all.end(), inputs.begin(), inputs.end());
    }
    return all;
}

// googletest finds this printer through argument-dependent lookup, because it sits in the same
// namespace as Input. Failure messages then show "target: path" instead of raw struct bytes.
void PrintTo(const Input& input, std::ostream* os)
{
    *os << input.target << ": " << input.file.string();
}

class FuzzInput : public ::testing::TestWithParam<Input> {
protected:
    // Runs once, before the first Replay test.
    static void SetUpTestSuite() { fuzzharness::Start(); }
};

TEST_P(FuzzInput, PassesTheHarness)
{
    const Input& input = GetParam();
    std::ifstream in(input.file, std::ios::binary);
    ASSERT_TRUE(in) << input.file;
    // Reads the whole file unchanged, including zero bytes and line ends. The harness check
    // returns an empty string on success and a message otherwise.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    EXPECT_EQ(kTargets.at(input.target)(view), "") << input.file;
}

// Builds the test name from the target, the root folder's name and the file name, then turns every
// non-alphanumeric character into '_'. Example: compose/…/seeds/compose/a-1.txt at index 0 becomes
// "compose_seeds_a_1_txt_0".
std::string testName(const ::testing::TestParamInfo<Input>& info)
{
    std::string name = info.param.target + "_" + info.param.file.parent_path().parent_path().filename().string()
        + "_" + info.param.file.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name + "_" + std::to_string(info.index); // unique even if two names clean to the same text
}

INSTANTIATE_TEST_SUITE_P(Replay, FuzzInput, ::testing::ValuesIn(allInputs()), testName);

// A wrong folder would otherwise leave the replay with nothing to run.
TEST(FuzzInputs, SeedsOfEveryTargetAreFound)
{
    // An input counts as a seed only when its path contains a folder literally named "seeds".
    for (const auto& [target, check] : kTargets) {
        const auto inputs = inputsOf(target);
        EXPECT_TRUE(std::any_of(inputs.begin(), inputs.end(),
                                [](const Input& i) { return i.file.string().find("/seeds/") != std::string::npos; }))
            << target;
    }
}

} // namespace
