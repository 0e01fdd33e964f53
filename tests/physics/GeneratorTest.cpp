// The generated globals are committed; regenerating them from the class list must change
// nothing, and the generator must refuse a class list whose totals are off.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using orva::test::TempDir;

namespace {

// Both paths start from the source directory set at build time, so the tests don't depend on the
// directory they are run from.
const fs::path kGenDir = fs::path(QUARN_SOURCE_DIR) / "engine/physics/gen";
const fs::path kCommitted = fs::path(QUARN_SOURCE_DIR) / "engine/physics/generated";

// Opened in binary so that the comparison is byte for byte, with no line ending translated. A file
// that can't be opened reads as an empty string.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns the status from std::system, which is 0 when the generator succeeds. An empty source
// leaves the second argument out, so the generator falls back on its own class list.
int runGenerator(const fs::path& out, const fs::path& source = {}) {
    std::string command =
        "python3 '" + (kGenDir / "genPhysicsGlobals.py").string() + "' '" + out.string() + "'";
    if (!source.empty()) command += " '" + source.string() + "'";
    command += " > '" + (out / "log.txt").string() + "' 2>&1";
    // Has to come before the command runs, because the shell opens log.txt inside this directory
    // for the redirection.
    fs::create_directories(out);
    return std::system(command.c_str());
}

} // namespace

// Compares in both directions: the first loop catches committed files that changed or are no
// longer generated, the second catches new files nobody committed.
TEST(GeneratorTest, RegenerationChangesNothing) {
    TempDir tmp;
    const fs::path out = fs::path(tmp.path()) / "generated";
    ASSERT_EQ(runGenerator(out), 0) << readAll(out / "log.txt");
    size_t compared = 0;
    for (const auto& entry : fs::directory_iterator(kCommitted)) {
        const std::string name = entry.path().filename().string();
        if (name.front() == '.') continue;
        ASSERT_TRUE(fs::exists(out / name)) << name << " is no longer generated";
        EXPECT_EQ(readAll(out / name), readAll(entry.path()))
            << name << " differs from the generator's output";
        ++compared;
    }
    for (const auto& entry : fs::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        if (name != "log.txt") {
            EXPECT_TRUE(fs::exists(kCommitted / name)) << name << " is generated but not committed";
        }
    }
    // Without a lower bound, an empty committed directory would pass with nothing compared.
    EXPECT_GE(compared, 10u);
}

TEST(GeneratorTest, RefusesAClassListThatDoesNotComeToItsTotals) {
    const std::string list = readAll(kGenDir / "physicsClasses.txt");
    struct Case {
        const char* what;
        std::string from, to;
    };
    const Case cases[] = {
        // a method dropped from a class: its count no longer holds
        {"class count", "  m getRadius_0 btScalar ()\n", ""},
        // a parameter type changed: a signature count and a first user move
        {"signature", "  m setMargin_1 void (btScalar)\n", "  m setMargin_1 void (int)\n"},
        // an enumeration more: the kind count and the total move
        {"kind count", "enum PHY_ScalarType PHY_UCHAR 5\n",
         "enum PHY_ScalarType PHY_UCHAR 5\nenum PHY_ScalarType PHY_X 6\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t at = list.find(c.from);
        // If the class list is reworded, the text to replace may vanish; stopping here keeps the
        // case from running on an unbroken list.
        ASSERT_NE(at, std::string::npos);
        std::string broken = list;
        broken.replace(at, c.from.size(), c.to);
        TempDir tmp;
        const fs::path source = fs::path(tmp.path()) / "physicsClasses.txt";
        // The temporary stream closes at the end of this statement, so the whole list is on disk
        // before the generator reads it.
        std::ofstream(source, std::ios::binary) << broken;
        const fs::path out = fs::path(tmp.path()) / "out";
        EXPECT_NE(runGenerator(out, source), 0) << readAll(out / "log.txt");
        // A failing status alone could come after some output was written; the missing file shows
        // that the refusal came first.
        EXPECT_FALSE(fs::exists(out / "JCPhysicsGlobals1.cpp")) << "nothing is written for a refused list";
    }
}
