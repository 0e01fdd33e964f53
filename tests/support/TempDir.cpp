/*
 * Gives tests a uniquely named folder that lasts as long as its object, with files written and
 * read by relative name. The free functions read the source tree under QUARN_SOURCE_DIR and copy
 * the start scripts from there into such a folder.
 */
#include "support/TempDir.h"

#include <boost/filesystem.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orva::test {

TempDir::TempDir() {
    auto dir = boost::filesystem::temp_directory_path() /
               boost::filesystem::unique_path("quarn-test-%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(dir);
    m_path = dir.string();
}

TempDir::~TempDir() {
    // With ec a failed removal is ignored; a throw out of a destructor would end the process.
    boost::system::error_code ec;
    boost::filesystem::remove_all(m_path, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const {
    auto target = boost::filesystem::path(file(name));
    // A name may hold folders, as "scripts/apploader.js" does, and ofstream creates none.
    boost::filesystem::create_directories(target.parent_path());
    std::ofstream out(target.string(), std::ios::binary);
    if (!out) throw std::runtime_error("can't write " + target.string());
    out << content;
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    // A file that can't be opened reads as "".
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string sourceFile(const std::string& relative) {
    std::ifstream in(std::string(QUARN_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeStartScripts(const TempDir& package) {
    for (const char* script : {"scripts/runtimeInit.js", "scripts/apploader.js"})
        package.write(script, sourceFile(std::string("package/") + script));
}

} // namespace orva::test
