// JCPerfDataRender: draws the performance overlay (JCPerfHUD's series over a dark square
// with reference lines) into the host view's framebuffer after the game's frame, on the GL
// thread. It owns its program (a JCGpuProgram) and a ring of 20 vertex buffers, and puts
// back every piece of GL state it changes, so the game's next frame finds GL as it left it.
// Vertices are built in fixed arrays: drawing allocates nothing.
#pragma once

#include "render/perfBarData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orva {

class JCGpuProgramTemplate;
class JCOrvaGL;

class JCPerfDataRender {
public:
    static constexpr int32_t kRingSize = 20;
    static constexpr int32_t kMaxLinePoints = 1000;
    static constexpr int32_t kMaxBarVertices = 1000;
    static constexpr int32_t kMaxBarEntries = 100;

    JCPerfDataRender();
    ~JCPerfDataRender();
    JCPerfDataRender(const JCPerfDataRender&) = delete;
    JCPerfDataRender& operator=(const JCPerfDataRender&) = delete;

    // The whole overlay through the wrapper's main-context size, view framebuffer and GL ES
    // version.
    void drawAll(const JCOrvaGL& gl);
    // Graph pixels: x from the graph's left, y down from its top.
    void draw2DRect(uint32_t colour, float x, float y, float width, float height);
    // Graph pixels: x from the graph's left, y up from its bottom; (x, y) pairs.
    void draw2DLines(const float* points, int32_t count, uint32_t colour);
    void draw2DBars(const PerfBarEntry* entries, int32_t count, uint32_t colour, float scale);
    // The ring and the program go; both are made again at the next drawing.
    void release();

    double frameTime() const { return m_dFrameTime; }
    int32_t graphWidth() const { return m_nGraphWidth; }
    int32_t graphHeight() const { return m_nGraphHeight; }
    uint32_t program() const { return m_nProgram; }
    bool buffersCreated() const { return m_bBuffersCreated != 0; }
    // Draw calls made by the last drawAll (tests).
    int32_t lastDrawCalls() const { return m_nDrawCalls; }

    std::vector<uint32_t> m_vBuffers;
    int32_t m_nBufferSize = 10240;
    int32_t m_nNextBuffer = 0;
    uint8_t m_bBuffersCreated = 0;
    int32_t m_nGraphTop = 100;
    int32_t m_nGraphLeft = 100;
    std::string m_strVertexText;
    std::string m_strFragmentText;

private:
    uint32_t nextBuffer();
    bool buildProgram();
    void setColour(uint32_t colour);
    void drawVertices(uint32_t buffer, uint32_t mode, const float* vertices, int32_t count);
    // Graph pixels (y up from the bottom) to device coordinates.
    float mapX(float px) const;
    float mapY(float py) const;
    void barQuad(float left, float width, float lower, float upper, int32_t& r_pending);

    std::unique_ptr<JCGpuProgramTemplate> m_pProgramTemplate;
    uint32_t m_nProgram = 0;
    int32_t m_nColourLocation = -1;
    bool m_bProgramFailed = false;
    double m_dFrameTime = 0;
    int32_t m_nGraphWidth = 400;
    int32_t m_nGraphHeight = 400;
    // The main-context size of the pass being drawn.
    float m_fWidth = 1;
    float m_fHeight = 1;
    int32_t m_nDrawCalls = 0;
    float m_aLineVertices[kMaxLinePoints * 2] = {};
    float m_aBarVertices[kMaxBarVertices * 2] = {};
};

} // namespace orva
