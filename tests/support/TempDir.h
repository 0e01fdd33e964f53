// TempDir: a fresh folder under the system temp dir, removed with everything in it.
#pragma once

#include <string>

namespace orva::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;

private:
    std::string m_path;
};

// A file of the source tree (the package's scripts, say), by its path from the tree's root.
std::string sourceFile(const std::string& relative);

// The bundled package's start scripts, which every package the engine starts runs first.
void writeStartScripts(const TempDir& package);

} // namespace orva::test
