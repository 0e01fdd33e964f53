// PerfDataBase: one series of the performance overlay, kept in JCPerfHUD's table by id and
// drawn by JCPerfDataRender. Line series (PerfData) and bar series (perfBarData) derive.
#pragma once

#include <cstdint>
#include <string>

namespace orva {

class JCPerfDataRender;

class PerfDataBase {
public:
    PerfDataBase(int16_t id, uint32_t colour, const std::string& name, float scale)
        : m_nID(id), m_nColour(colour), m_strName(name), m_fScale(scale) {}
    virtual ~PerfDataBase() = default;
    PerfDataBase(const PerfDataBase&) = delete;
    PerfDataBase& operator=(const PerfDataBase&) = delete;

    // GL thread, under the overlay lock.
    virtual void draw(JCPerfDataRender& render) = 0;
    // Drops what was measured; the series stays.
    virtual void clear() = 0;

    int16_t m_nID;
    uint32_t m_nColour = 0xFF000000; // ARGB
    std::string m_strName;
    uint16_t m_nHistory = 100;
    float m_fScale = 1.0f; // pixels per millisecond
};

} // namespace orva
