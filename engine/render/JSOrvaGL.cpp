/*
 * Answers a script's GL queries, such as program, shader, uniform, state and pixel reads, and
 * sends its queued commands to GL before the queries that depend on them. When script and GL share
 * a thread, a query typically calls flush() to replay the root command encoder's buffer and then
 * reads GL; otherwise GL is reached through runOnRender(), and many queries log a line and return
 * a neutral value instead. Tasks leave their answer in a member slot, which the caller turns into
 * a script value once runOnRender() returns. Program queries take shader sources instead of ids
 * and share a one-entry program cache. The root encoder's id must be set before flush() has
 * anything to replay.
 */
#include "render/JSOrvaGL.h"

#include "core/JCLog.h"
#include "core/JCMemorySurvey.h"
#include "core/JCQuarnRender.h"
#include "core/JCSystemConfig.h"
#include "core/bindings/JSCBindings.h"
#include "core/bindings/JSCClass.h"
#include "core/bindings/JSCUtil.h"
#include "render/JCArrayBufferEntry.h"
#include "render/JCCommandEncoderBuffer.h"
#include "render/JCFrameCommandBuffers.h"
#include "render/JCGpuProgram.h"
#include "render/JCGpuProgramTemplate.h"
#include "render/JCOrvaGL.h"
#include "render/JCOrvaGLDispatch.h"
#include "render/JCWebGLPlus.h"
#include "render/JSArrayBufferRef.h"
#include "render/JSShaderActiveInfo.h"
#include "render/JSShaderPrecisionFormat.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace orva {

namespace {

// GL writes as many values as the name has; every query slot has room for the largest.
constexpr int kSlotValues = 16;

// How getUniformEx reads a uniform: type is what glGetActiveUniform reports, baseType picks the
// float or the integer getter and is also reported to the script, count is how many components are
// copied out.
struct UniformType {
    uint32_t type;
    uint32_t baseType;
    int32_t count;
};
// Samplers are listed as GL_INT with one component because GL returns their texture unit as an
// integer. The largest count, 16 for a mat4, equals kSlotValues, so a bigger type would need a
// bigger slot too. A type missing here makes getUniformEx answer an empty array.
constexpr UniformType kUniformTypes[] = {
    {GL_FLOAT, GL_FLOAT, 1},       {GL_FLOAT_VEC2, GL_FLOAT, 2}, {GL_FLOAT_VEC3, GL_FLOAT, 3},
    {GL_FLOAT_VEC4, GL_FLOAT, 4},  {GL_FLOAT_MAT2, GL_FLOAT, 4}, {GL_FLOAT_MAT3, GL_FLOAT, 9},
    {GL_FLOAT_MAT4, GL_FLOAT, 16}, {GL_INT, GL_INT, 1},          {GL_INT_VEC2, GL_INT, 2},
    {GL_INT_VEC3, GL_INT, 3},      {GL_INT_VEC4, GL_INT, 4},     {GL_SAMPLER_2D, GL_INT, 1},
    {GL_SAMPLER_CUBE, GL_INT, 1},  {GL_BOOL, GL_BOOL, 1},        {GL_BOOL_VEC2, GL_BOOL, 2},
    {GL_BOOL_VEC3, GL_BOOL, 3},    {GL_BOOL_VEC4, GL_BOOL, 4},
};

// Names for which getBooleanv replays the queued commands first. A name left out is answered from
// GL's present state, without commands the script has queued but not yet flushed.
constexpr uint32_t kBooleanFlushNames[] = {0x0B44, 0x0B71, 0x0B72, 0x0B90, 0x0BD0, 0x0BE2, 0x0C11, 0x80AB};
// The same for getIntegerv in single-thread mode. The list has no effect in the other mode, where
// flush() does nothing.
constexpr uint32_t kIntegerFlushNames[] = {
    0x0B45, 0x0B46, 0x0B74, 0x0B91, 0x0B92, 0x0B93, 0x0B94, 0x0B95, 0x0B96, 0x0B97, 0x0B98,
    0x0CF5, 0x8009, 0x8069, 0x80C8, 0x80C9, 0x80CA, 0x80CB, 0x8192, 0x84E0, 0x8513, 0x8800,
    0x8801, 0x8802, 0x8803, 0x883D, 0x8894, 0x8895, 0x8B8D, 0x8CA3, 0x8CA4, 0x8CA5, 0x8CA7};
// The names getIntegerv answers when GL lives on the render thread. Any other name is logged there
// and answered with 0.
constexpr uint32_t kModeTwoLimits[] = {35661, 34076, 36349, 34024, 34930, 3379,
                                       36348, 34921, 35660, 36347, 34466, 36345};

// Linear search; taking the array by reference lets N be deduced, so a table can grow without a
// separate length to maintain.
template <size_t N> bool contains(const uint32_t (&set)[N], uint32_t value) {
    return std::find(std::begin(set), std::end(set), value) != std::end(set);
}

// True when script and GL share one thread, so methods here may call GL directly. When false, a GL
// call has to go through runOnRender().
bool modeOne() {
    return isSingleThreadMode();
}

// Values GL answers for pname on the current context, -1 for a name it does not know there
// (the wrapper logs it once).
int32_t valueCount(uint32_t pname) {
    // The current wrapper is asked first; without one the count comes from the static lookup for
    // the context version. Since the answer depends on what is current, firstValue() is called
    // inside the render task and not before it.
    if (JCOrvaGL* gl = JCOrvaGL::current()) return gl->checkedValueCount(pname);
    return JCOrvaGL::parameterValueCount(pname, JCDrawValidator::contextVersion());
}

// The first value of pname as get() answers it, in a slot with room for all its values
// (lists such as COMPRESSED_TEXTURE_FORMATS answer as many as GL has); 0 for a refused name.
template <typename T> T firstValue(uint32_t pname, void (*get)(GLenum, T*)) {
    // The count is needed before the call because GL writes all the values of a name whatever the
    // caller wants. A name with 4 values gets a 4-element vector, of which the first is returned;
    // a count of 0 or -1 returns 0 without calling GL.
    const int32_t count = valueCount(pname);
    if (count <= 0) return T(0);
    std::vector<T> values(size_t(count), T(0));
    get(GLenum(pname), values.data());
    return values[0];
}

// Program caches let go where GL was not current (a mode-2 object collected on the JS
// thread); the next render-side task deletes them.
std::mutex g_orphanMutex;
// Guarded by g_orphanMutex. ~JSOrvaGL adds to it and deleteOrphans() empties it.
std::vector<std::unique_ptr<JCGpuProgramTemplate>> g_orphans;

// Must run where GL is current, since destroying a template is the GL work that was put off.
void deleteOrphans() {
    // Declared outside the locked block so that the templates are destroyed after the lock is
    // released. A JS thread that wants to add another orphan then waits for the swap alone, not
    // for the deletions.
    std::vector<std::unique_ptr<JCGpuProgramTemplate>> orphans;
    {
        std::lock_guard<std::mutex> lock(g_orphanMutex);
        orphans.swap(g_orphans);
    }
}

// Decides whether readPixels may touch the ES3 pack state. A null version string, as GL gives
// without a current context, counts as not ES3.
bool isES3() {
    const GLubyte* version = glGetString(GL_VERSION);
    return version && std::strstr(reinterpret_cast<const char*>(version), "OpenGL ES 3") != nullptr;
}

} // namespace

const JSObjClassInfo JSOrvaGL::s_ClassInfo = JSObjClassInfo::declare("JSOrvaGL", &JSObjNode::s_ClassInfo);

JSOrvaGL::JSOrvaGL()
    : m_pPrecision(std::make_unique<PrecisionRecord>()), m_pActiveInfo(std::make_unique<ActiveInfoRecord>()) {
    m_pClassInfo = &s_ClassInfo;
    // Paired with releaseClass in the destructor under the same name and pointer; a change to one
    // has to be made in the other.
    JCMemorySurvey::getInstance()->newClass("orvagl", 8192, this);
}

JSOrvaGL::~JSOrvaGL() {
    JCMemorySurvey::getInstance()->releaseClass("orvagl", this);
    if (m_pCachedTemplate) {
        // In single-thread mode this thread can do the GL deletion itself, so the cache need not
        // be queued.
        if (modeOne()) {
            m_pCachedTemplate.reset();
        } else {
            // The JS thread holds no GL context: the next render-side task deletes it.
            std::lock_guard<std::mutex> lock(g_orphanMutex);
            g_orphans.push_back(std::move(m_pCachedTemplate));
        }
    }
    // An instance let go by releaseInstanceForNewContext() may be destroyed after its successor
    // was created. The comparison keeps that late destructor from clearing the successor's
    // pointer.
    if (s_pInstance == this) s_pInstance = nullptr;
}

JSOrvaGL* JSOrvaGL::getInstance() {
    if (!s_pInstance) s_pInstance = new JSOrvaGL();
    return s_pInstance;
}

// Detaches the current instance so that the next getInstance() creates a fresh one. The old object
// is not deleted here; it only gives up its program cache and its encoder, whose id goes back to
// -1.
void JSOrvaGL::releaseInstanceForNewContext() {
    JSOrvaGL* old = s_pInstance;
    if (!old) return;
    old->releaseProgramCache();
    old->m_pRootCommandEncoder = nullptr;
    old->m_nRootCommandEncoderID = -1;
    old->m_bRootEncoderSeen = false;
    s_pInstance = nullptr;
}

// Drops the cached program on the GL side. If there is no renderer to run the task, the cache
// stays in place and the destructor deals with it later.
void JSOrvaGL::releaseProgramCache() {
    if (!m_pCachedTemplate) return;
    runOnRender([this] {
        m_pCachedTemplate.reset();
        m_pCachedProgram = nullptr;
    });
}

// Drops the cached entry pointer when the buffer behind it goes away, so it cannot dangle. The id
// and m_bRootEncoderSeen are kept on purpose: the next rootEncoder() looks the id up again and,
// finding nothing, can report the loss.
void JSOrvaGL::onArrayBufferRemoved(int32_t id) {
    if (s_pInstance && s_pInstance->m_nRootCommandEncoderID == id)
        s_pInstance->m_pRootCommandEncoder = nullptr;
}

// Binds the script-visible names to the methods and publishes the current instance as "orvagl",
// creating it if needed. The strings are what scripts call, so renaming one breaks them even if
// the C++ method keeps its name.
void JSOrvaGL::exportJS() {
    auto* c = JSCClass<JSOrvaGL>::getInstance();
    c->addMethod("setFrameAndSyncCountArrayBufferID", &JSOrvaGL::setFrameAndSyncCountArrayBufferID);
    c->addMethod("setSyncArrayBufferID", &JSOrvaGL::setSyncArrayBufferID);
    c->addMethod("setRootCommandEncoder", &JSOrvaGL::setRootCommandEncoder);
    c->addMethod("getProgramParameterEx", &JSOrvaGL::getProgramParameterEx);
    c->addMethod("getStringEx", &JSOrvaGL::getStringEx);
    c->addMethod("getActiveAttribEx", &JSOrvaGL::getActiveAttribEx);
    c->addMethod("getActiveUniformEx", &JSOrvaGL::getActiveUniformEx);
    c->addMethod("getAttribLocationEx", &JSOrvaGL::getAttribLocationEx);
    c->addMethod("getShaderInfoLogEx", &JSOrvaGL::getShaderInfoLogEx);
    c->addMethod("getProgramInfoLogEx", &JSOrvaGL::getProgramInfoLogEx);
    c->addMethod("getShaderPrecisionFormat", &JSOrvaGL::getShaderPrecisionFormat);
    c->addMethod("getUniformEx", &JSOrvaGL::getUniformEx);
    c->addMethod("getParameter", &JSOrvaGL::getParameter);
    c->addMethod("getBooleanv", &JSOrvaGL::getBooleanv);
    c->addMethod("getIntegerv", &JSOrvaGL::getIntegerv);
    c->addMethod("getIntegerArrayv", &JSOrvaGL::getIntegerArrayv);
    c->addMethod("getFloatv", &JSOrvaGL::getFloatv);
    c->addMethod("getFloatArrayv", &JSOrvaGL::getFloatArrayv);
    c->addMethod("getFramebufferAttachmentParameter", &JSOrvaGL::getFramebufferAttachmentParameter);
    c->addMethod("getShaderParameter", &JSOrvaGL::getShaderParameter);
    c->addMethod("getThreadMode", &JSOrvaGL::getThreadMode);
    c->addMethod("checkFramebufferStatusEx", &JSOrvaGL::checkFramebufferStatusEx);
    c->addMethod("getBufferParameterEx", &JSOrvaGL::getBufferParameterEx);
    c->addMethod("getRenderbufferParameterEx", &JSOrvaGL::getRenderbufferParameterEx);
    c->addMethod("getTexParameterEx", &JSOrvaGL::getTexParameterEx);
    c->addMethod("isEnabled", &JSOrvaGL::isEnabled);
    c->addMethod("getVertexAttribEx", &JSOrvaGL::getVertexAttribEx);
    c->addMethod("getVertexAttribExfv", &JSOrvaGL::getVertexAttribExfv);
    c->addMethod("getVertexAttribOffset", &JSOrvaGL::getVertexAttribOffset);
    c->addMethod("flushCommand", &JSOrvaGL::flushCommand);
    c->addMethod("readPixels", &JSOrvaGL::readPixels);
    c->addMethod("setMainContextSize", &JSOrvaGL::setMainContextSize);
    c->exportClass("orvagl", getInstance());
}

// Runs task where GL is current, after deleting orphaned program caches. Tasks capture locals by
// reference and callers read the result slot straight afterwards, so this relies on
// runOnRenderThread returning only once the task has finished.
void JSOrvaGL::runOnRender(const std::function<void()>& task) {
    auto withCleanup = [&task] {
        deleteOrphans();
        task();
    };
    if (modeOne()) {
        withCleanup();
        return;
    }
    // Without a renderer the task is not run and the slot keeps its earlier answer.
    if (JCQuarnRender* render = JCQuarnRender::instance()) render->runOnRenderThread(withCleanup);
}

// Number of program caches still waiting for a render-side task. The lock is needed because the
// list is filled and emptied on different threads.
size_t JSOrvaGL::orphanedProgramCaches() {
    std::lock_guard<std::mutex> lock(g_orphanMutex);
    return g_orphans.size();
}

// Looks the encoder up by id on every call instead of reusing the stored pointer, because the
// buffer may have been collected or replaced since. Returns null when the table or the entry does
// not exist.
JCArrayBufferEntry* JSOrvaGL::rootEncoder() {
    JCArrayBufferManager* table = JCWebGLPlus::getInstance()->table(JCWebGLPlus::ScriptTable);
    m_pRootCommandEncoder = table ? table->getEntry(m_nRootCommandEncoderID) : nullptr;
    if (m_pRootCommandEncoder) {
        // A loss is reported only for an id that was found at least once. An id set before its
        // buffer is in the table therefore stays quiet until the buffer has appeared and gone
        // again.
        m_bRootEncoderSeen = true;
    } else if (m_bRootEncoderSeen && !m_bRootEncoderLossLogged) {
        // Nothing is drawn from here on and nothing else would tell the game why.
        m_bRootEncoderLossLogged = true;
        LOGW("the root command encoder's buffer was collected: rendering stops; keep a reference to it");
    }
    return m_pRootCommandEncoder;
}

// Both flags are reset so that the new id gets its own single loss message. The lookup at the end
// marks the encoder as seen at once if its buffer already exists.
void JSOrvaGL::setRootCommandEncoder(int32_t id) {
    m_nRootCommandEncoderID = id;
    m_bRootEncoderSeen = false;
    m_bRootEncoderLossLogged = false;
    rootEncoder();
}

// Replays what the script has queued so that a following query sees its effect. Does nothing in
// the other thread mode, or while there is no usable root encoder.
void JSOrvaGL::flush() {
    if (!modeOne()) return;
    // Comes before the lookup so that the entry's data pointer and length are read after the
    // borrowed buffers were brought up to date.
    JSArrayBufferRef::refreshBorrowedBuffers();
    JCArrayBufferEntry* entry = rootEncoder();
    // The fallback path below overwrites the first four bytes of the buffer, so a shorter one must
    // not get through.
    if (!entry || !entry->m_pData || entry->m_nLength < 4) return;
    if (s_pFrameBuffers) {
        s_pFrameBuffers->dispatchCmdBuffersNow(entry->m_pData, size_t(entry->m_nLength), false);
        return;
    }
    // Used when no frame command buffers exist: a local reader is attached to the encoder's memory
    // and its commands are dispatched directly.
    JCCommandEncoderBuffer reader(0, 0);
    reader.attachEncoder(entry->m_pData, size_t(entry->m_nLength));
    const int32_t one = 1;
    std::memcpy(entry->m_pData, &one, 4);
    JCOrvaGLDispatch::dispatchAll(reader);
}

// Returns the GL program for these sources, or 0. Must run inside a render task because it may
// build or destroy GL objects. One entry is kept, so listing uniforms 0, 1 and 2 of one program
// builds it once, while alternating between two programs rebuilds on every call.
uint32_t JSOrvaGL::identifyProgram(const std::string& vs, const std::string& ps, const std::string& define) {
    // A template whose getInst() gave null stays cached as well, so asking again with the same
    // sources returns 0 without another build.
    if (!m_pCachedTemplate || vs != m_strCachedVS || ps != m_strCachedPS || define != m_strCachedDefine) {
        // Cleared before the template goes, since the program instance was obtained from that
        // template and must not be used after it.
        m_pCachedProgram = nullptr;
        m_pCachedTemplate.reset();
        m_strCachedVS = vs;
        m_strCachedPS = ps;
        m_strCachedDefine = define;
        m_pCachedTemplate = std::make_unique<JCGpuProgramTemplate>(vs, ps, std::vector<std::string>());
        m_pCachedProgram = m_pCachedTemplate->getInst(define);
    }
    return m_pCachedProgram ? m_pCachedProgram->getProgram() : 0;
}

// Answers 0 when no program could be built. GL may write several values for a name; the script
// receives the first.
int32_t JSOrvaGL::getProgramParameterEx(std::string vs, std::string ps, std::string define, int32_t pname) {
    runOnRender([&] {
        const uint32_t program = identifyProgram(vs, ps, define);
        GLint values[kSlotValues] = {};
        if (program) glGetProgramiv(program, GLenum(pname), values);
        m_nProgramParameter = values[0];
    });
    return m_nProgramParameter;
}

std::string JSOrvaGL::getStringEx(uint32_t pname) {
    runOnRender([&] {
        const GLubyte* text = glGetString(pname);
        m_strStringResult = text ? reinterpret_cast<const char*>(text) : "";
    });
    return m_strStringResult;
}

// Shared by the attribute and uniform queries, with uniform choosing the GL call. A failed lookup
// still returns an info object, with an empty name and zero type and size, so scripts have to
// check the contents and not just for null.
JSValueRef JSOrvaGL::activeInfoEx(const std::string& vs, const std::string& ps, const std::string& define,
                                  int32_t index, bool uniform) {
    runOnRender([&] {
        ActiveInfoRecord& r = *m_pActiveInfo;
        // Reset first, so that a missing program, a negative index or an index GL refuses does not
        // show the previous query's answer.
        r = ActiveInfoRecord();
        const uint32_t program = identifyProgram(vs, ps, define);
        if (!program || index < 0) return;
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        if (uniform)
            glGetActiveUniform(program, GLuint(index), 255, &length, &size, &type, r.name);
        else
            glGetActiveAttrib(program, GLuint(index), 255, &length, &size, &type, r.name);
        // With a buffer size of 255 GL writes at most 254 characters plus the terminator. A length
        // outside 0 to 254 is treated as no name, which keeps the terminator below in bounds.
        if (length < 0 || length > 254) length = 0;
        r.name[length] = 0;
        r.nameLength = length;
        r.size = size;
        r.type = type;
    });
    auto* info = new JSShaderActiveInfo();
    info->m_nType = int32_t(m_pActiveInfo->type);
    info->m_nSize = m_pActiveInfo->size;
    info->m_sName.assign(m_pActiveInfo->name, size_t(m_pActiveInfo->nameLength));
    // On success the script wrapper takes over info. On null nobody else has it, so it is deleted
    // here.
    JSObjectRef object = JSCClass<JSShaderActiveInfo>::getInstance()->transferObjPtrToJS(info);
    if (!object) {
        delete info;
        return JSValueMakeNull(tls::currentJSContext());
    }
    return object;
}

JSValueRef JSOrvaGL::getActiveAttribEx(std::string vs, std::string ps, std::string define, int32_t index) {
    return activeInfoEx(vs, ps, define, index, false);
}

JSValueRef JSOrvaGL::getActiveUniformEx(std::string vs, std::string ps, std::string define, int32_t index) {
    return activeInfoEx(vs, ps, define, index, true);
}

int32_t JSOrvaGL::getAttribLocationEx(std::string vs, std::string ps, std::string define, std::string name) {
    runOnRender([&] {
        const uint32_t program = identifyProgram(vs, ps, define);
        // Without a program the answer is -1, the same value GL gives for a name that is not an
        // active attribute.
        m_nAttribLocation = program ? glGetAttribLocation(program, name.c_str()) : -1;
    });
    return m_nAttribLocation;
}

// Compiles the source just to read its log, then deletes the shader. The result is empty when no
// shader was created or when GL has nothing to say.
std::string JSOrvaGL::getShaderInfoLogEx(std::string source, int32_t shaderType) {
    runOnRender([&] {
        m_strInfoLog.clear();
        const GLuint shader = JCOrvaGL::compileTaggedShader(uint32_t(shaderType), source);
        if (!shader) return;
        GLint logLength = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
        if (logLength > 0) {
            std::vector<char> log(size_t(logLength) + 1, 0);
            GLsizei written = 0;
            glGetShaderInfoLog(shader, logLength, &written, log.data());
            // The written count is used instead of logLength because GL's length includes the
            // terminator, which would otherwise end up in the script string.
            if (written > 0 && written <= logLength) m_strInfoLog.assign(log.data(), size_t(written));
        }
        glDeleteShader(shader);
    });
    return m_strInfoLog;
}

std::string JSOrvaGL::getProgramInfoLogEx(std::string vs, std::string ps, std::string define) {
    runOnRender([&] {
        m_strInfoLog.clear();
        const uint32_t program = identifyProgram(vs, ps, define);
        if (!program) {
            // Set so that a script can tell a program that could not be built from one whose log
            // is simply empty.
            m_strInfoLog = "invalid shaders";
            return;
        }
        GLint logLength = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
        if (logLength > 0) {
            std::vector<char> log(size_t(logLength) + 1, 0);
            GLsizei written = 0;
            glGetProgramInfoLog(program, logLength, &written, log.data());
            if (written > 0 && written <= logLength) m_strInfoLog.assign(log.data(), size_t(written));
        }
    });
    return m_strInfoLog;
}

JSValueRef JSOrvaGL::getShaderPrecisionFormat(int32_t shaderType, int32_t precisionType) {
    runOnRender([&] {
        GLint range[2] = {0, 0};
        GLint precision = 0;
        glGetShaderPrecisionFormat(GLenum(shaderType), GLenum(precisionType), range, &precision);
        *m_pPrecision = {range[0], range[1], precision};
    });
    auto* format = new JSShaderPrecisionFormat();
    format->m_nRangeMin = m_pPrecision->rangeMin;
    format->m_nRangeMax = m_pPrecision->rangeMax;
    format->m_nPrecision = m_pPrecision->precision;
    JSObjectRef object = JSCClass<JSShaderPrecisionFormat>::getInstance()->transferObjPtrToJS(format);
    if (!object) {
        delete format;
        return JSValueMakeNull(tls::currentJSContext());
    }
    return object;
}

// Copies m_vArrayResult into a new script array; an empty slot gives []. Values pass through
// float, so a uniform holding 0.1f reaches the script as 0.10000000149011612.
JSValueRef JSOrvaGL::arrayResult() {
    JSContextRef ctx = tls::currentJSContext();
    std::vector<JSValueRef> values;
    values.reserve(m_vArrayResult.size());
    for (float v : m_vArrayResult)
        values.push_back(JSValueMakeNumber(ctx, v));
    return JSObjectMakeArray(ctx, values.size(), values.empty() ? nullptr : values.data(), nullptr);
}

// Reads a uniform of the program now in use. The array starts with the base type and the
// components follow: a vec3 of 1, 2, 3 gives [5126, 1, 2, 3], where 5126 is GL_FLOAT. It is empty
// if no program is in use, the name has no location or the type is not in kUniformTypes.
JSValueRef JSOrvaGL::getUniformEx(std::string name) {
    if (!modeOne()) {
        LOGI("getUniformEx is not supported");
        m_vArrayResult.clear();
        return arrayResult();
    }
    runOnRender([&] {
        m_vArrayResult.clear();
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        if (program <= 0) return;
        const GLint location = glGetUniformLocation(GLuint(program), name.c_str());
        if (location < 0) return;
        GLint count = 0;
        glGetProgramiv(GLuint(program), GL_ACTIVE_UNIFORMS, &count);
        GLenum type = 0;
        // GL has no direct query for the type behind a location, so the active uniforms are
        // searched by name. The loop stops at the first match, as type is then no longer 0.
        for (GLint i = 0; i < count && !type; ++i) {
            char active[256] = {};
            GLsizei length = 0;
            GLint size = 0;
            GLenum t = 0;
            glGetActiveUniform(GLuint(program), GLuint(i), 255, &length, &size, &t, active);
            if (length < 0 || length > 254) continue;
            const std::string activeName(active, size_t(length));
            // GL lists an array under its first element: a script asking for "lights" has to match
            // the active name "lights[0]".
            if (activeName == name || activeName == name + "[0]") type = t;
        }
        const UniformType* info = nullptr;
        for (const UniformType& u : kUniformTypes)
            if (u.type == type) info = &u;
        if (!info) return;
        m_vArrayResult.push_back(float(info->baseType));
        if (info->baseType == GL_FLOAT) {
            GLfloat values[kSlotValues] = {};
            glGetUniformfv(GLuint(program), location, values);
            for (int32_t i = 0; i < info->count; ++i)
                m_vArrayResult.push_back(values[i]);
        } else {
            GLint values[kSlotValues] = {};
            glGetUniformiv(GLuint(program), location, values);
            for (int32_t i = 0; i < info->count; ++i)
                m_vArrayResult.push_back(float(values[i]));
        }
    });
    return arrayResult();
}

// Works in both thread modes and does not flush, so queued commands that have not been replayed
// are not reflected in the answer.
int32_t JSOrvaGL::getParameter(int32_t pname) {
    runOnRender([&] { m_nIntResult = firstValue<GLint>(uint32_t(pname), glGetIntegerv); });
    return m_nIntResult;
}

bool JSOrvaGL::getBooleanv(int32_t pname) {
    if (!modeOne()) {
        LOGI("getBooleanv not supported");
        return false;
    }
    if (contains(kBooleanFlushNames, uint32_t(pname))) flush();
    runOnRender([&] { m_nBoolResult = firstValue<GLboolean>(uint32_t(pname), glGetBooleanv) ? 1 : 0; });
    return m_nBoolResult != 0;
}

int32_t JSOrvaGL::getIntegerv(int32_t pname) {
    // The lists play opposite parts: with a render thread kModeTwoLimits decides whether there is
    // an answer at all, while in single-thread mode every name goes on to GL and the flush list
    // only decides whether queued commands run first.
    if (!modeOne()) {
        if (!contains(kModeTwoLimits, uint32_t(pname))) {
            LOGI("getIntegerv not supported this type=%d", pname);
            return 0;
        }
    } else if (contains(kIntegerFlushNames, uint32_t(pname))) {
        flush();
    }
    runOnRender([&] { m_nIntResult = firstValue<GLint>(uint32_t(pname), glGetIntegerv); });
    return m_nIntResult;
}

// The switch fixes how many values a name has. An unlisted name gives [] in both modes.
// GL_VIEWPORT gives four values in single-thread mode and [0, 0, 0, 0] otherwise, so the array
// length stays what the script expects.
JSValueRef JSOrvaGL::getIntegerArrayv(int32_t pname) {
    m_vArrayResult.clear();
    int32_t count = 0;
    bool flushFirst = false;
    bool modeTwoAnswers = false;
    switch (pname) {
    case GL_VIEWPORT:
    case GL_SCISSOR_BOX:
        count = 4, flushFirst = true;
        break;
    case GL_MAX_VIEWPORT_DIMS:
        count = 2, modeTwoAnswers = true;
        break;
    default:
        break;
    }
    if (!modeOne() && !modeTwoAnswers) {
        LOGI("getIntegerv not supported");
        m_vArrayResult.assign(size_t(count), 0.0f);
        return arrayResult();
    }
    if (count == 0) return arrayResult();
    if (flushFirst) flush();
    runOnRender([&] {
        GLint values[kSlotValues] = {};
        glGetIntegerv(GLenum(pname), values);
        // Cleared again inside the task because the values are appended, not assigned.
        m_vArrayResult.clear();
        for (int32_t i = 0; i < count; ++i)
            m_vArrayResult.push_back(float(values[i]));
    });
    return arrayResult();
}

double JSOrvaGL::getFloatv(int32_t pname) {
    if (!modeOne()) {
        LOGI("glGetFloatv not supported");
        return 0;
    }
    // These two values can be changed by commands still in the queue; other names are read without
    // a flush.
    if (pname == GL_SAMPLE_COVERAGE_VALUE || pname == GL_DEPTH_CLEAR_VALUE) flush();
    runOnRender([&] { m_fFloatResult = firstValue<GLfloat>(uint32_t(pname), glGetFloatv); });
    return m_fFloatResult;
}

JSValueRef JSOrvaGL::getFloatArrayv(int32_t pname) {
    m_vArrayResult.clear();
    int32_t count = 0;
    bool flushFirst = false;
    bool modeTwoAnswers = false;
    switch (pname) {
    case GL_DEPTH_RANGE:
        // The one name here that is both flushed for and answered in either mode. With a render
        // thread the flush is skipped and the value is what GL holds when the task runs.
        count = 2, flushFirst = true, modeTwoAnswers = true;
        break;
    case GL_ALIASED_POINT_SIZE_RANGE:
    case GL_ALIASED_LINE_WIDTH_RANGE:
        count = 2, modeTwoAnswers = true;
        break;
    case GL_COLOR_CLEAR_VALUE:
    case GL_BLEND_COLOR:
        count = 4, flushFirst = true;
        break;
    default:
        break;
    }
    if (!modeOne() && !modeTwoAnswers) {
        LOGI("glGetFloatv not supported");
        m_vArrayResult.assign(size_t(count), 0.0f);
        return arrayResult();
    }
    if (count == 0) return arrayResult();
    if (flushFirst && modeOne()) flush();
    runOnRender([&] {
        GLfloat values[kSlotValues] = {};
        glGetFloatv(GLenum(pname), values);
        m_vArrayResult.assign(values, values + count);
    });
    return arrayResult();
}

int32_t JSOrvaGL::getFramebufferAttachmentParameter(int32_t target, int32_t attachment, int32_t pname) {
    if (!modeOne()) {
        LOGI("getFramebufferAttachmentParameter not supported");
        return 0;
    }
    flush();
    runOnRender([&] {
        GLint values[kSlotValues] = {};
        glGetFramebufferAttachmentParameteriv(GLenum(target), GLenum(attachment), GLenum(pname), values);
        m_nIntResult = values[0];
    });
    return m_nIntResult;
}

// Builds a throwaway shader from the source for one query. The slot is zeroed first so that a
// shader that could not be created answers 0 and not an older result.
int32_t JSOrvaGL::getShaderParameter(std::string source, int32_t shaderType, int32_t pname) {
    runOnRender([&] {
        m_nIntResult = 0;
        const GLuint shader = JCOrvaGL::compileTaggedShader(uint32_t(shaderType), source);
        if (!shader) return;
        GLint values[kSlotValues] = {};
        glGetShaderiv(shader, GLenum(pname), values);
        m_nIntResult = values[0];
        glDeleteShader(shader);
    });
    return m_nIntResult;
}

int32_t JSOrvaGL::getThreadMode() {
    return systemConfig().m_nThreadMode.load();
}

int32_t JSOrvaGL::checkFramebufferStatusEx(int32_t target) {
    if (!modeOne()) {
        LOGI("checkFramebufferStatus not supported");
        return 0;
    }
    flush();
    // GL is called without runOnRender() because this point is reached in single-thread mode
    // alone, where the calling thread holds the context. The getters below do the same.
    return int32_t(glCheckFramebufferStatus(GLenum(target)));
}

int32_t JSOrvaGL::getBufferParameterEx(int32_t target, int32_t pname) {
    if (!modeOne()) {
        LOGI("getBufferParameter not supported");
        return 0;
    }
    flush();
    GLint values[kSlotValues] = {};
    glGetBufferParameteriv(GLenum(target), GLenum(pname), values);
    return values[0];
}

int32_t JSOrvaGL::getRenderbufferParameterEx(int32_t target, int32_t pname) {
    if (!modeOne()) {
        LOGI("getRenderbufferParameter not supported");
        return 0;
    }
    flush();
    GLint values[kSlotValues] = {};
    glGetRenderbufferParameteriv(GLenum(target), GLenum(pname), values);
    return values[0];
}

int32_t JSOrvaGL::getTexParameterEx(int32_t target, int32_t pname) {
    if (!modeOne()) {
        LOGI("getTexParameter not supported");
        return 0;
    }
    flush();
    GLint values[kSlotValues] = {};
    glGetTexParameteriv(GLenum(target), GLenum(pname), values);
    return values[0];
}

bool JSOrvaGL::isEnabled(int32_t capability) {
    // The JS thread of mode 2 holds no GL context: GL would answer false.
    if (!modeOne()) return false;
    flush();
    return glIsEnabled(GLenum(capability)) != 0;
}

int32_t JSOrvaGL::getVertexAttribEx(int32_t index, int32_t pname) {
    if (!modeOne()) {
        LOGI("getVertexAttrib not supported");
        return 0;
    }
    flush();
    GLint values[kSlotValues] = {};
    glGetVertexAttribiv(GLuint(index), GLenum(pname), values);
    return values[0];
}

JSValueRef JSOrvaGL::getVertexAttribExfv(int32_t index, int32_t pname) {
    m_vArrayResult.clear();
    if (!modeOne()) {
        LOGI("getVertexAttrib not supported");
        return arrayResult();
    }
    flush();
    GLfloat values[kSlotValues] = {};
    glGetVertexAttribfv(GLuint(index), GLenum(pname), values);
    // Four values are returned whatever the name has. The current attribute value fills them all;
    // a single-valued name such as the array size gives, for example, [3, 0, 0, 0].
    m_vArrayResult.assign(values, values + 4);
    return arrayResult();
}

int32_t JSOrvaGL::getVertexAttribOffset(int32_t index, int32_t pname) {
    if (!modeOne()) {
        LOGI("getVertexAttribOffset not supported");
        return 0;
    }
    flush();
    void* pointers[kSlotValues] = {};
    glGetVertexAttribPointerv(GLuint(index), GLenum(pname), pointers);
    // For an attribute sourced from a buffer, GL's pointer is really a byte offset, so an
    // attribute starting 12 bytes in returns 12. Only the low 32 bits are kept.
    return int32_t(uint32_t(reinterpret_cast<uintptr_t>(pointers[0])));
}

void JSOrvaGL::flushCommand() {
    if (!modeOne()) {
        LOGI("flushCommand is not supported");
        return;
    }
    flush();
}

// Reads a block of pixels into a script buffer in single-thread mode. Every refusal, whether from
// the mode, an empty size, an unsupported format and type pair or too many bytes, returns an empty
// buffer and not null.
JSValueRef JSOrvaGL::readPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t format,
                                int32_t type) {
    if (!modeOne()) {
        LOGI("readPixels not supported");
        return createJSArrayBuffer(nullptr, 0);
    }
    flush();
    m_vPixels.clear();
    if (width <= 0 || height <= 0) return createJSArrayBuffer(nullptr, 0);
    // Only the pairs GL reads: 4_4_4_4 and 5_5_5_1 with RGBA, 5_6_5 with RGB.
    uint32_t error = GL_NO_ERROR;
    const int32_t pixelBytes = JCOrvaGL::readPixelBytes(uint32_t(format), uint32_t(type), &error);
    if (pixelBytes == 0) {
        logError(error == GL_INVALID_OPERATION ? "OrvaGL Invalid operation" : "OrvaGL Invalid parameter");
        return createJSArrayBuffer(nullptr, 0);
    }
    // Computed in 64 bits: 40000 by 40000 pixels of 4 bytes come to 6400000000, which would wrap
    // in 32 bits and pass the limit. The limit must also stay within int32_t, as the size is cast
    // to that at the end.
    const uint64_t total = uint64_t(width) * uint64_t(pixelBytes) * uint64_t(height);
    if (total > kMaxReadPixelsBytes) {
        logError("OrvaGL Invalid parameter");
        return createJSArrayBuffer(nullptr, 0);
    }
    runOnRender([&] {
        m_vPixels.assign(size_t(total), 0);
        // Rows tightly packed into our memory whatever the script set for packing.
        GLint alignment = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        // With alignment 4, rows of three 2-byte pixels would be padded from 6 to 8 bytes and
        // overrun m_vPixels, which has no room for padding.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        const bool es3 = isES3();
        GLint rowLength = 0, skipPixels = 0, skipRows = 0, packBuffer = 0;
        // This state exists from ES3 on; on an older context touching it would only raise GL
        // errors.
        if (es3) {
            glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
            glGetIntegerv(GL_PACK_SKIP_PIXELS, &skipPixels);
            glGetIntegerv(GL_PACK_SKIP_ROWS, &skipRows);
            glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
            glPixelStorei(GL_PACK_SKIP_ROWS, 0);
            // While a pack buffer is bound, glReadPixels takes its pointer as an offset into that
            // buffer, so it has to be unbound for the pixels to land in m_vPixels.
            if (packBuffer) glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        }
        glReadPixels(x, y, width, height, GLenum(format), GLenum(type), m_vPixels.data());
        // The script's pack settings are put back, because its later commands depend on them and
        // nothing else restores them.
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        if (es3) {
            glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
            glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels);
            glPixelStorei(GL_PACK_SKIP_ROWS, skipRows);
            if (packBuffer) glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer));
        }
    });
    return createJSArrayBuffer(m_vPixels.data(), int32_t(m_vPixels.size()));
}

// Applies the size to the current GL wrapper at once in single-thread mode, and does nothing there
// if none is current. Otherwise the size is posted through the frame command buffers.
void JSOrvaGL::setMainContextSize(int32_t width, int32_t height) {
    if (modeOne()) {
        if (JCOrvaGL* gl = JCOrvaGL::current()) gl->setMainContextSize(width, height);
        return;
    }
    if (!s_pFrameBuffers) {
        LOGE("setMainContextSize: no frame command buffer");
        return;
    }
    // Same order as in flush(): refresh first, then look up, so the pointer and length posted with
    // the size are up to date. Without a root encoder the size is still posted, with null and 0.
    JSArrayBufferRef::refreshBorrowedBuffers();
    JCArrayBufferEntry* entry = rootEncoder();
    s_pFrameBuffers->postMainContextSize(width, height, entry ? entry->m_pData : nullptr,
                                         entry ? size_t(entry->m_nLength) : 0);
}

} // namespace orva
