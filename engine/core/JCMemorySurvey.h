// JCMemorySurvey: an optional count of the live script-bound objects by class, which the
// script switches on and dumps to "memoryStatis.txt". JS thread only (objects are made and
// finalised there), so there is no lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orva {

class JCMemorySurvey {
public:
    static JCMemorySurvey* getInstance();

    void setEnable(bool enable) { m_bEnable = enable; }
    bool isEnabled() const { return m_bEnable; }
    void newClass(const char* className, int32_t size, const void* object);
    void releaseClass(const char* className, const void* object);
    // Writes the report into directory + "/memoryStatis.txt"; returns the report text.
    std::string printAll(const std::string& directory);

private:
    struct Entry {
        const void* object;
        std::string className;
        int32_t size;
    };
    struct ClassRecord {
        std::string className;
        int32_t count;
        int32_t size;
    };

    std::map<int64_t, Entry> m_mapObjects;
    std::vector<ClassRecord> m_vClasses;
    bool m_bEnable = false;
};

} // namespace orva
