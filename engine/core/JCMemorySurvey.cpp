/*
 * Keeps one entry per live object, keyed by its address, and adds the entries up by class only
 * when a report is asked for. newClass and releaseClass must be paired while the survey is on.
 * Both do nothing while it is off, so an object made before it was switched on is logged as an
 * error when it is released.
 */
#include "core/JCMemorySurvey.h"

#include "core/JCLog.h"
#include "resource/JCFileSystem.h"

#include <cstdio>
#include <cstring>

namespace orva {

JCMemorySurvey* JCMemorySurvey::getInstance() {
    static JCMemorySurvey* s_instance = new JCMemorySurvey();
    return s_instance;
}

void JCMemorySurvey::newClass(const char* className, int32_t size, const void* object) {
    if (!m_bEnable) return;
    const auto key = int64_t(reinterpret_cast<intptr_t>(object));
    // The address is still held by an object not reported as released; the old entry stays and the
    // new object is not counted.
    if (m_mapObjects.count(key)) {
        LOGI("JCMemorySurvey::newClass error");
        return;
    }
    m_mapObjects.emplace(key, Entry{object, className ? className : "", size});
}

void JCMemorySurvey::releaseClass(const char* className, const void* object) {
    if (!m_bEnable) return;
    const auto key = int64_t(reinterpret_cast<intptr_t>(object));
    if (m_mapObjects.erase(key)) return;
    LOGI("JCMemorySurvey::releaseClass error className=%s,p_nThis=%lld", className ? className : "",
         static_cast<long long>(key));
}

std::string JCMemorySurvey::printAll(const std::string& directory) {
    if (!m_bEnable) {
        LOGE("JCMemorySurvey::printAll error enable=false.");
        LOGE("You can set it by method. 'quarn.config.enableMemorySurvey(true);'");
        return {};
    }
    m_vClasses.clear();
    // The first entry met, lowest key first, sets the size for its whole class: three objects of
    // size 40 give count=3 and countSize=120.
    for (auto& [key, entry] : m_mapObjects) {
        bool found = false;
        for (auto& record : m_vClasses) {
            if (record.className == entry.className) {
                ++record.count;
                found = true;
                break;
            }
        }
        if (!found) m_vClasses.push_back({entry.className, 1, entry.size});
    }
    std::string report;
    int32_t total = 0;
    char line[1024];
    for (auto& record : m_vClasses) {
        std::memset(line, 0, sizeof line);
        std::snprintf(line, sizeof line, "count=%d\t,class=%s\t,size=%d,countSize=%d\r\n", record.count,
                      record.className.c_str(), record.size, record.count * record.size);
        LOGI("printMemoryStatis size=%d,%s", int(m_vClasses.size()), line);
        report += line;
        total += record.count * record.size;
    }
    // 1048576 bytes make one MB, so a total of 3145728 prints as 3.00.
    std::snprintf(line, sizeof line, "Dynamic Object memory around=%5.2fMB\r\n",
                  double(float(total) / 1048576.0f));
    LOGI("%s", line);
    report += line;
    const std::string path = directory + "/memoryStatis.txt";
    writeBinFile(path.c_str(), report.data(), report.size());
    return report;
}

} // namespace orva
