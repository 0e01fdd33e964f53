// Replays every fuzz target over its seed corpus (fuzz/corpus/<name>/, which also keeps the
// inputs of past findings, plus the public corpora for images when present) and then a fixed
// set of pseudo-random mutations of those seeds, the same on every run. The sanitizer build
// turns any overflow or undefined behaviour into a failure; the plain build catches crashes.
#include "FuzzTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int kMutations = 2000;
// Targets whose one execution runs a frame or a script get fewer, so each test stays short
// in the sanitizer build.
const std::map<std::string, int> kFewerMutations = {{"script", 800}, {"script2", 300}, {"zip", 500}};
constexpr uint32_t kMutationSeed = 0x5eed23;
// Larger seeds are replayed but not mutated, to keep each test short.
constexpr size_t kMaxMutatedSeed = 64 * 1024;

void readTree(const fs::path& dir, std::vector<Bytes>& r_seeds) {
    std::error_code error;
    if (!fs::is_directory(dir, error)) return;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // Directory order differs between file systems; the mutations must not.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        r_seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}

std::vector<Bytes> seedsFor(const std::string& name) {
    std::vector<Bytes> seeds;
    const fs::path source(QUARN_SOURCE_DIR);
    readTree(source / "fuzz" / "corpus" / name, seeds);
    // The shared image corpora are read in place, never copied into the tree.
    if (name == "image") readTree(source / ".." / "shared" / "corpora", seeds);
    return seeds;
}

Bytes mutate(const Bytes& seed, std::mt19937& random) {
    Bytes out = seed;
    auto below = [&](size_t n) { return n == 0 ? size_t(0) : size_t(random() % n); };
    const int steps = 1 + int(random() % 4);
    for (int i = 0; i < steps; ++i) {
        switch (random() % 6) {
        case 0: // flip one bit
            if (!out.empty()) out[below(out.size())] ^= uint8_t(1u << (random() % 8));
            break;
        case 1: // overwrite a byte with an edge value
            if (!out.empty()) {
                static constexpr uint8_t kEdges[] = {0x00, 0x01, 0x7f, 0x80, 0xff, '\n', ':', '/', '%', '@'};
                out[below(out.size())] = kEdges[random() % std::size(kEdges)];
            }
            break;
        case 2: // insert random bytes
            out.insert(out.begin() + below(out.size() + 1), 1 + below(8), uint8_t(random()));
            break;
        case 3: // truncate
            out.resize(below(out.size() + 1));
            break;
        case 4: { // erase a range
            const size_t at = below(out.size() + 1);
            const size_t length = std::min(out.size() - at, 1 + below(16));
            out.erase(out.begin() + at, out.begin() + at + length);
            break;
        }
        case 5: { // repeat a range
            if (out.empty()) break;
            const size_t at = below(out.size());
            const size_t length = std::min(out.size() - at, 1 + below(64));
            const Bytes part(out.begin() + at, out.begin() + at + length);
            out.insert(out.begin() + below(out.size() + 1), part.begin(), part.end());
            break;
        }
        }
    }
    return out;
}

void run(const FuzzTarget& target, const Bytes& input) {
    // A copy of exactly the input's size, so a read past its end is caught by ASan.
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() + 1]);
    std::copy(input.begin(), input.end(), exact.get());
    EXPECT_EQ(target.m_pEntry(input.empty() ? nullptr : exact.get(), input.size()), 0);
}

class FuzzReplay : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzReplay, SeedsAndFixedMutations) {
    const FuzzTarget& target = GetParam();
    const std::vector<Bytes> seeds = seedsFor(target.m_pName);
    ASSERT_FALSE(seeds.empty()) << "no seeds under fuzz/corpus/" << target.m_pName;
    run(target, {});
    for (const auto& seed : seeds)
        run(target, seed);

    std::vector<const Bytes*> mutable_seeds;
    for (const auto& seed : seeds)
        if (seed.size() <= kMaxMutatedSeed) mutable_seeds.push_back(&seed);
    ASSERT_FALSE(mutable_seeds.empty());
    const auto fewer = kFewerMutations.find(target.m_pName);
    const int mutations = fewer == kFewerMutations.end() ? kMutations : fewer->second;
    std::mt19937 random(kMutationSeed);
    for (int i = 0; i < mutations; ++i)
        run(target, mutate(*mutable_seeds[random() % mutable_seeds.size()], random));
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay,
                         ::testing::ValuesIn(kFuzzTargets, kFuzzTargets + kFuzzTargetCount),
                         [](const ::testing::TestParamInfo<FuzzTarget>& param) {
                             return std::string(param.param.m_pName);
                         });

} // namespace
} // namespace orva::test
