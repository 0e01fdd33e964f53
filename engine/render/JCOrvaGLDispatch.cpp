/*
 * Replays a stream of 32-bit command words as calls on the current JCOrvaGL and its helper
 * objects. dispatchAll starts a run, decodeSegments walks the buffer's segments, and decodeRange
 * reads a command number and jumps through s_handlers. The handler then takes its own words, and
 * data if it has any, from the same buffer, which leaves the reader on the next command. A replay
 * inside a replay enters through dispatchNested, which limits depth and total bytes. Counters and
 * log flags are plain statics shared by all of these, so two dispatches must not run on different
 * threads at once.
 */
#include "render/JCOrvaGLDispatch.h"
#include "render/JCPerfHUD.h"

#include "core/JCLog.h"
#include "media/JCImageDecoder.h"
#include "media/JCImageManager.h"
#include "render/JCArrayBufferManager.h"
#include "render/JCOrvaGL.h"
#include "render/JCRegister.h"
#include "render/JCWebGLPlus.h"

#include <cstring>
#include <string>

namespace orva {

namespace {
// May be null. dispatchAll tests it once before decoding, and most handlers then call through it
// without testing again, so a current object has to stay in place for the whole run.
inline JCOrvaGL* gl() {
    return JCOrvaGL::current();
}
// Dereferences gl(), so a current JCOrvaGL is a precondition here. The returned pointer itself can
// be null, and the handlers that use it drop their command in that case.
inline JCWebGLPlus* webgl() {
    return gl()->webglPlus();
}
// Has the same precondition as webgl(): gl() must not be null. Callers test the manager before
// using it.
inline JCImageManager* images() {
    return gl()->imageManager();
}
// Keeps the bit pattern and changes just the type: a mask word of -1 becomes 0xFFFFFFFF. Used for
// enums, ids and bit masks, which GL takes as unsigned.
inline uint32_t U(int32_t v) {
    return uint32_t(v);
}
// Looks at the low byte alone, so 1 is true and 0 is false, but 0x100 is false as well although
// the word is not zero.
inline bool B(int32_t v) {
    return (v & 0xff) != 0;
}
// The word carries the bits of a float, not a number to convert: 0x3F800000 gives 1.0f, where a
// cast would give 1065353216.0f. memcpy reads the bits without breaking the aliasing rules.
inline float F(int32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
// No copy is made: the result points at the blob's own bytes and is good for as long as those are.
// Callers turn d.length into an element count themselves, since the pointer carries no size.
inline const float* FV(const JCCommandEncoderBuffer::Blob& d) {
    return reinterpret_cast<const float*>(d.data);
}
// Integer twin of FV, with the same lifetime and the same need for a separate count.
inline const int32_t* IV(const JCCommandEncoderBuffer::Blob& d) {
    return reinterpret_cast<const int32_t*>(d.data);
}
// Text ends at its first NUL or after its L bytes.
inline std::string text(const JCCommandEncoderBuffer::Blob& d) {
    // A blob without data gives an empty string; memchr and the string constructor below need a
    // real pointer.
    if (!d.data) return {};
    // The search is bounded by the length, so text that has no NUL is not read past its end.
    const void* nul = std::memchr(d.data, 0, size_t(d.length));
    // With 8 bytes that hold "pos" and then NULs, n is 3. With exactly the 3 bytes "pos" there is
    // no NUL, and n is 3 again, from the length.
    const size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - d.data) : size_t(d.length);
    return std::string(reinterpret_cast<const char*>(d.data), n);
}
} // namespace

// Takes a command's n fixed words, or leaves the handler when they do not fit. It expands to two
// statements and declares w in the handler's scope, so it can stand once per handler and not as
// the body of an if. w is marked maybe_unused because some handlers take their words just to step
// over them.
#define ARGS(buffer, n)                                                                                      \
    if (!JCOrvaGLDispatch::argsFit(buffer, n, __func__)) return;                                             \
    [[maybe_unused]] const int32_t* w = JCOrvaGLDispatch::takeArgs(buffer, n)
// Takes the data that follows the fixed words and declares it as d, so it has to come after ARGS.
// A bad blob leaves the handler before any GL call; blobArg has by then logged and stopped the
// buffer. The padded flag must match how the command was written, or the reader ends up at the
// wrong place.
#define BLOB(buffer, padded)                                                                                 \
    const JCCommandEncoderBuffer::Blob d = JCOrvaGLDispatch::blobArg(buffer, padded, __func__);              \
    if (!d.ok) return

// Number of the command last decoded, kept for unknown numbers too. dispatchScriptCmd sets it
// before the handler runs, decodeRange after it.
int32_t JCOrvaGLDispatch::s_nLastCommand = 0;
// How many nested replays are open at the moment. It is 0 while the outermost buffer decodes its
// own commands.
int32_t JCOrvaGLDispatch::s_nDepth = 0;
// Running total of early stops. dispatchAll does not reset it, so it counts across buffers, and it
// goes up even when the log line is held back.
int32_t JCOrvaGLDispatch::s_nStoppedStreams = 0;
// Shared by stopShort and blobArg: whichever fails first in a dispatch writes the log line, and
// later failures of either kind stay silent until dispatchAll clears the flag.
bool JCOrvaGLDispatch::s_bStopLogged = false;
// Counts wrong command numbers since the last dispatchAll, including those past the log limit.
int32_t JCOrvaGLDispatch::s_nWrongLogged = 0;
// Bytes of all nested replays started under the current dispatchAll. It is 64 bits wide so that
// many replays of large buffers add up without wrapping.
uint64_t JCOrvaGLDispatch::s_nNestedBytes = 0;
// Set by the first refused replay and cleared by dispatchAll.
bool JCOrvaGLDispatch::s_bNestedRefusalLogged = false;

// Gives up on the current stream when a command's words do not fit. Without a full command there
// is no way to find where the next one starts, so the reader is stopped instead of moved on.
void JCOrvaGLDispatch::stopShort(JCCommandEncoderBuffer& buffer, const char* handler) {
    if (!s_bStopLogged) LOGE("JCOrvaGLDispatch::%s command runs past the stream, rest skipped", handler);
    s_bStopLogged = true;
    ++s_nStoppedStreams;
    // Has to happen on every call, logged or not: it is what ends the loop in decodeRange.
    buffer.stop();
}

// Reads a blob and turns every bad length into the same outcome: ok is false, the stop is counted
// and the buffer is stopped. Callers need to test ok and nothing else.
JCCommandEncoderBuffer::Blob JCOrvaGLDispatch::blobArg(JCCommandEncoderBuffer& buffer, bool padded,
                                                       const char* handler) {
    // Taken by value, so the check below can clear ok without touching the buffer.
    JCCommandEncoderBuffer::Blob d = buffer.blob(padded);
    // Unpadded data holds whole 32-bit values; any other length misaligns the stream.
    if (d.ok && !padded && (d.length & 3) != 0) d.ok = false;
    // A length of 8 passes for both kinds. An unpadded length of 6 leaves 6 & 3 = 2 and falls
    // through to the error path, while a padded 6 is judged by buffer.blob alone.
    if (d.ok) return d;
    // d.length is still the length as read, so the log shows the value that was refused.
    if (!s_bStopLogged) LOGE("JCOrvaGLDispatch::%s bad data length %d, rest skipped", handler, d.length);
    s_bStopLogged = true;
    ++s_nStoppedStreams;
    buffer.stop();
    // Returned with ok false, which makes the BLOB macro leave the handler.
    return d;
}

// Logs and returns without stopping the buffer. The argument count of an unknown number is not
// known either, so decoding goes on with the very next word.
void JCOrvaGLDispatch::wrongCommand(int32_t command) {
    // A stream of nothing but bad numbers must not flood the log: a few lines per buffer.
    if (++s_nWrongLogged <= kMaxWrongCommandLogs)
        LOGE("JCOrvaGLDispatch::dispatchScriptCmd Wrong command number!,cmd=%d", command);
}

// Runs a single command from the buffer's current read position, without setting up a segment and
// without the resets that dispatchAll does. Every path returns true, so the result does not tell
// whether a command ran.
bool JCOrvaGLDispatch::dispatchScriptCmd(JCCommandEncoderBuffer& buffer) {
    // The data pointer is tested first, so an encoder without storage takes the same exit as one
    // with no whole word left.
    const int32_t* w = buffer.data() ? buffer.words(1) : nullptr;
    if (!w) {
        buffer.stop();
        return true;
    }
    const int32_t command = w[0];
    // Stored before the handler runs. If that handler replays another encoder, the replay's
    // commands overwrite the value.
    s_nLastCommand = command;
    // The cast folds two tests into one: a negative number such as -1 becomes 4294967295 and fails
    // the same comparison as a number that is too large.
    if (uint32_t(command) < uint32_t(kCommandCount)) {
        s_handlers[command](buffer);
    } else {
        wrongCommand(command);
    }
    return true;
}

// Decodes the bytes from begin to end as one segment. The native flag goes to the buffer, where
// handlers such as _orvaGL_setImage ask for it through inNativeSegment.
void JCOrvaGLDispatch::decodeRange(JCCommandEncoderBuffer& buffer, uint32_t begin, uint32_t end,
                                   bool native) {
    // Must come before limit() is read below, because the limit belongs to the segment set here.
    buffer.beginSegment(begin, end, native);
    // Data pointer and limit are read once and reused for every command, so the buffer's storage
    // must not move while handlers run.
    const uint8_t* data = buffer.data();
    // Handlers cannot end the loop through a return value. A stopped stream ends it through the
    // read position, which is tested against this fixed limit. One to three bytes left at the end
    // are too few for a command number and are ignored.
    const uint32_t limit = buffer.limit();
    // The hot loop: one bounds test and one indexed call per command.
    while (buffer.readPos() + 4 <= limit) {
        int32_t command;
        // Copies the word out by bytes, which needs no alignment from the read position.
        std::memcpy(&command, data + buffer.readPos(), 4);
        // Steps past the number before the call, since a handler expects the reader on its first
        // argument word.
        buffer.setReadPos(buffer.readPos() + 4);
        if (uint32_t(command) < uint32_t(kCommandCount)) {
            s_handlers[command](buffer);
        } else {
            wrongCommand(command);
        }
        // Stored after the handler, so once a nested replay has returned, the value names the
        // outer command that started it and not the last one inside.
        s_nLastCommand = command;
    }
    // Leaves the buffer stopped in every case, also when the last bytes were too few for a
    // command.
    buffer.stop();
}

// Runs a whole buffer and is shared by dispatchAll and dispatchNested. It changes neither depth
// nor byte budget; those are the callers' work.
void JCOrvaGLDispatch::decodeSegments(JCCommandEncoderBuffer& buffer) {
    // Returns before the running flag is set, so an empty buffer needs no cleanup.
    if (!buffer.data() || buffer.used() == 0) return;
    // Marks the buffer as being decoded so that it cannot be entered again from one of its own
    // commands. Both dispatchAll and dispatchNested turn away a running buffer, which would
    // otherwise lose its read position and could recurse into itself.
    buffer.m_bRunning = true;
    const auto& segments = buffer.segments();
    // Without a segment list, everything counts as one segment that is not native, so commands
    // that demand native origin are refused in it.
    if (segments.empty()) {
        decodeRange(buffer, 0, buffer.used(), false);
    } else {
        // A stop inside one segment does not leave this loop: the next segment still gets its own
        // decodeRange call with its own bounds.
        for (size_t i = 0; i < segments.size(); ++i) {
            // A copy, not a reference, so these bounds stay valid even if the list changes while
            // the segment's handlers run.
            const JCCommandEncoderBuffer::Segment segment = segments[i];
            decodeRange(buffer, segment.begin, segment.end, segment.native);
        }
    }
    // Must be reached on every way out after the flag was set. A flag left on would lock this
    // buffer out of both entry points.
    buffer.m_bRunning = false;
}

// Entry point for a top-level buffer. It returns silently when there is no current JCOrvaGL or
// when this buffer is already being decoded, and does nothing else in those cases: no reset, no
// log line.
void JCOrvaGLDispatch::dispatchAll(JCCommandEncoderBuffer& buffer) {
    if (!gl() || buffer.m_bRunning) return;
    // One screen geometry for the whole buffer, whatever the script sets meanwhile.
    gl()->takeScreenGeometry();
    // A new top-level buffer gets a fresh log allowance, so an earlier bad buffer does not silence
    // the first error of this one.
    s_bStopLogged = false;
    s_nWrongLogged = 0;
    s_bNestedRefusalLogged = false;
    // Depth and byte budget are saved and put back around the run. Should a handler start a
    // dispatchAll for another buffer, that run begins from zero and the outer one carries on with
    // its own figures afterwards.
    const int32_t depth = s_nDepth;
    const uint64_t nestedBytes = s_nNestedBytes;
    s_nDepth = 0;
    s_nNestedBytes = 0;
    decodeSegments(buffer);
    // Restores the outer run's figures. Outside any other dispatch these are simply the values
    // from before the call.
    s_nDepth = depth;
    s_nNestedBytes = nestedBytes;
}

// Logs why a replay was turned away. It returns void, so dispatchNested can write refusal and exit
// as one return statement. A refusal does not stop the calling stream, which goes on with its next
// command.
void JCOrvaGLDispatch::refuseNested(const char* why) {
    // Refusals repeat as often as a stream names the replay: one line per dispatch.
    if (s_bNestedRefusalLogged) return;
    s_bNestedRefusalLogged = true;
    LOGE("JCOrvaGLDispatch::_orvaGL_runCommandBuffer refused: %s", why);
}

// Replays another encoder from inside a running dispatch. The three tests come before any state is
// changed, so a refused replay costs neither depth nor budget.
void JCOrvaGLDispatch::dispatchNested(JCCommandEncoderBuffer& reader) {
    // Catches cycles: while encoder A runs, a replay of B that asks for A again finds A's flag
    // still set.
    if (reader.m_bRunning) return refuseNested("encoder already running");
    // Bounds the use of the call stack, since each level adds several nested calls. With a limit
    // of N, N replays can be open at once and the next one is refused.
    if (s_nDepth >= kMaxNestingDepth) return refuseNested("nesting too deep");
    // Depth alone does not bound the work: if each of ten levels replays the next one twice, the
    // innermost runs 1024 times. The byte total covers that. A sum exactly equal to the budget is
    // still allowed.
    if (s_nNestedBytes + reader.used() > kMaxNestedBytes)
        return refuseNested("nested replays past their budget");
    // Charged before decoding and not given back afterwards. Replaying a 1000-byte encoder three
    // times in a row costs 3000 bytes, although just one replay is open at a time.
    s_nNestedBytes += reader.used();
    ++s_nDepth;
    decodeSegments(reader);
    // Depth is given back here, unlike the bytes, because it measures what is open now and not
    // what has been done.
    --s_nDepth;
}

// Uploads a managed image to a texture, as a full image or as a region of one. Size and pixels
// come from the image record and not from the command. x and y matter just when sub is true, and
// internalFormat just when it is false.
void JCOrvaGLDispatch::uploadImage(bool sub, uint32_t target, int32_t level, int32_t internalFormat,
                                   int32_t x, int32_t y, uint32_t format, uint32_t type, int32_t imageId) {
    JCImageManager* manager = images();
    JCImage* image = manager ? manager->getImage(imageId) : nullptr;
    // Covers a missing manager as well as an unknown id. The texture is left as it was and
    // decoding continues.
    if (!image) {
        if (sub)
            LOGE("JCOrvaGLDispatch::_orvaGL_texSubImage2D image error");
        else
            LOGE("JCOrvaGLDispatch::_orvaGL_texImage2D image error");
        return;
    }
    // The script thread may be filling the record: restore, upload and release as one step.
    auto guard = image->lock();
    // Restoring and updating come before size and pixels are read, because either call may change
    // what the record holds.
    image->gpuRestoreRes();
    image->updateFrame();
    const int32_t width = image->getWidth();
    const int32_t height = image->getHeight();
    const uint8_t* pixels = image->pixels();
    // Bytes needed at four per pixel: 256 x 128 gives 131072. Negative sizes count as zero, and
    // the 64-bit product keeps large sizes from wrapping: 65536 x 65536 x 4 does not fit in 32
    // bits.
    const uint64_t expected = uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0) * 4;
    // GL reads as many bytes as the size implies, so a record that holds fewer than that is not
    // uploaded. No error is logged for it.
    if (pixels && width > 0 && height > 0 && image->pixelBytes() >= expected) {
        // Storage for converted pixels. It is declared outside the call because data may point
        // into it and it has to live until the upload below has returned.
        std::vector<uint8_t> converted;
        size_t length = 0;
        // The wanted layout is named by format for a region and by internalFormat for a full
        // image. length receives the size of the result, which is what the upload passes on in
        // place of expected.
        const uint8_t* data = convertBitmapDataFormat(
            pixels, size_t(expected), sub ? format : uint32_t(internalFormat), converted, &length);
        if (sub)
            gl()->texSubImage2D(target, level, x, y, width, height, format, type, data, length);
        else
            gl()->texImage2D(target, level, internalFormat, width, height, 0, format, type, data, length);
    }
    // Runs whether or not the upload took place, and while the guard is still held, so the script
    // thread cannot refill the record between upload and release.
    image->releaseBitmapData();
}

// Takes three words and no data: the last word is handed on as it is, unlike
// _orvaGL_uniformMatrix2fv, which carries the matrix values in the stream. The words are taken
// before the helper is tested, so a dropped command still leaves the reader on the next one.
void JCOrvaGLDispatch::_orvaGL_uniformMatrix2fvEx(JCCommandEncoderBuffer& b) {
    ARGS(b, 3);
    if (auto* p = webgl()) p->uniformMatrix2fvEx(U(w[0]), B(w[1]), w[2]);
}
void JCOrvaGLDispatch::_orvaGL_uniformMatrix3fvEx(JCCommandEncoderBuffer& b) {
    ARGS(b, 3);
    if (auto* p = webgl()) p->uniformMatrix3fvEx(U(w[0]), B(w[1]), w[2]);
}
void JCOrvaGLDispatch::_orvaGL_uniformMatrix4fvEx(JCCommandEncoderBuffer& b) {
    ARGS(b, 3);
    if (auto* p = webgl()) p->uniformMatrix4fvEx(U(w[0]), B(w[1]), w[2]);
}
// Not carried out, just logged. The five words are still taken, or they would be read as command
// numbers.
void JCOrvaGLDispatch::_orvaGL_addShaderUniform(JCCommandEncoderBuffer& b) {
    ARGS(b, 5);
    LOGE("JCOrvaGLDispatch::_orvaGL_addShaderUniform error");
}
void JCOrvaGLDispatch::_orvaGL_uploadShaderUniforms(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    if (auto* p = webgl()) p->uploadShaderUniforms(w[0], w[1]);
}
// The data is unpadded, so blobArg has already made sure that it is whole 32-bit values. A length
// of zero is passed on, unlike in the plain uniform handlers.
void JCOrvaGLDispatch::_orvaGL_uploadShaderUniformsBuffer(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    BLOB(b, false);
    if (auto* p = webgl()) p->uploadShaderUniformsBuffer(w[0], d.data, d.length);
}
// Starts a replay by id. The limits on such replays are kept in dispatchNested, whose log line
// names this handler.
void JCOrvaGLDispatch::_orvaGL_runCommandBuffer(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    if (JCOrvaGL* g = gl()) g->runCommandBuffer(w[0]);
}
// Copies data from the stream itself into a register block. w[0] selects the block, w[1] is an
// offset from the start of the data, and the number of bytes is the blob's own length.
void JCOrvaGLDispatch::_orvaGL_loadRegisterFromData(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    // After ARGS the reader stands on the length word, so the data begins 4 bytes further on. This
    // has to be worked out before BLOB moves the reader past the data.
    const uint8_t* start = b.data() + b.readPos() + 4;
    BLOB(b, true);
    JCRegister* registers = gl()->registerFile();
    uint8_t* target = registers ? registers->block(w[0]) : nullptr;
    // Widened to 64 bits so that adding offset and length cannot overflow when the stream holds
    // values near the 32-bit limit.
    const int64_t offset = w[1], length = d.length;
    // The source range must lie inside this segment's bytes.
    const int64_t available = int64_t(b.limit()) - int64_t(start - b.data());
    if (!target || length > JCRegister::kBlockBytes || offset < 0 || offset + length > available) return;
    // Reached with a full block's worth of bytes at most. A zero length passes the checks and
    // copies nothing.
    if (length > 0) std::memcpy(target, start + offset, size_t(length));
}
// Fills a register block from an array buffer. The words are block, buffer id, byte offset in the
// buffer, and length. The copy is all or nothing: a range that does not fit is dropped without a
// log line, not shortened.
void JCOrvaGLDispatch::_orvaGL_loadRegisterFromArrayBuffer(JCCommandEncoderBuffer& b) {
    ARGS(b, 4);
    JCRegister* registers = gl()->registerFile();
    JCArrayBufferManager* table = gl()->arrayBufferManager();
    uint8_t* target = registers ? registers->block(w[0]) : nullptr;
    JCArrayBufferEntry* entry = table ? table->getEntry(w[1]) : nullptr;
    // 64-bit for the same reason as in _orvaGL_loadRegisterFromData: offset 0x7FFFFFFF plus length
    // 16 must come out larger than the buffer, not negative.
    const int64_t offset = w[2], length = w[3];
    // The length is held against both sides, the register block it is written to and the buffer it
    // is read from.
    if (!target || !entry || !entry->m_pData || length < 0 || length > JCRegister::kBlockBytes ||
        offset < 0 || offset + length > entry->m_nLength)
        return;
    if (length > 0) std::memcpy(target, entry->m_pData + offset, size_t(length));
}
// Serves the table slots 9 to 14. It does nothing but step over two words, which keeps the stream
// in line when one of these numbers turns up.
void JCOrvaGLDispatch::_orvaGL_reserved2(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
}
// All six words go on uninterpreted; what they mean is decided in JCRegister::operate.
void JCOrvaGLDispatch::_orvaGL_operateRegister(JCCommandEncoderBuffer& b) {
    ARGS(b, 6);
    if (JCRegister* registers = gl()->registerFile()) registers->operate(w[0], w[1], w[2], w[3], w[4], w[5]);
}
// The way back from register to array buffer. The order of words differs from the load: buffer id,
// offset in the buffer, block, length.
void JCOrvaGLDispatch::_orvaGL_storeRegisterToArrayBuffer(JCCommandEncoderBuffer& b) {
    ARGS(b, 4);
    JCRegister* registers = gl()->registerFile();
    JCArrayBufferManager* table = gl()->arrayBufferManager();
    JCArrayBufferEntry* entry = table ? table->getEntry(w[0]) : nullptr;
    const uint8_t* source = registers ? registers->block(w[2]) : nullptr;
    const int64_t offset = w[1], length = w[3];
    // Same limits as for the load, but here the buffer is the side written to, so the offset test
    // protects the memory behind its end.
    if (!source || !entry || !entry->m_pData || length < 0 || length > JCRegister::kBlockBytes ||
        offset < 0 || offset + length > entry->m_nLength)
        return;
    if (length > 0) std::memcpy(entry->m_pData + offset, source, size_t(length));
}
// Fills the unused table slots. It takes no words, so whatever follows such a number is read as
// the next command.
void JCOrvaGLDispatch::_orvaGL_nothing(JCCommandEncoderBuffer& b) {}
// Puts a handed-over image under id w[0]. Three words are taken although one is used, and they are
// taken before the origin test, so a refused command does not upset the ones behind it.
void JCOrvaGLDispatch::_orvaGL_setImage(JCCommandEncoderBuffer& b) {
    ARGS(b, 3);
    // Only native code hands images over; the record comes from the hand-over table.
    if (!b.inNativeSegment()) {
        LOGE("JCOrvaGLDispatch::_orvaGL_setImage refused outside native commands");
        return;
    }
    JCImageManager* m = images();
    if (!m) return;
    // An id with nothing waiting in the table gives an empty pointer and leaves the image
    // registered under that id alone. Otherwise the pointer is moved on, so this handler keeps no
    // reference of its own.
    if (std::shared_ptr<JCImage> image = m->takeImageHandover(w[0])) m->setImage(w[0], std::move(image));
}
// Restricted to native segments like _orvaGL_setImage, so script commands can neither replace nor
// remove an image through these two handlers.
void JCOrvaGLDispatch::_orvaGL_deleteImage(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    if (!b.inNativeSegment()) {
        LOGE("JCOrvaGLDispatch::_orvaGL_deleteImage refused outside native commands");
        return;
    }
    if (JCImageManager* m = images()) m->deleteImage(w[0]);
}
// Drops the pixels but keeps the image registered, in contrast to _orvaGL_deleteImage. An unknown
// id is ignored without a log line.
void JCOrvaGLDispatch::_orvaGL_releaseImageBitmap(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    JCImageManager* m = images();
    if (JCImage* image = m ? m->getImage(w[0]) : nullptr) image->releaseBitmapData();
}
void JCOrvaGLDispatch::_orvaGL_setImageReleaseSpaceTime(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    if (JCImageManager* m = images()) m->setReleaseSpaceTime(w[0]);
}
// Tests the whole word, not the low byte as B() does, so a value of 256 counts as true here.
void JCOrvaGLDispatch::_orvaGL_setImagePremultiplyAlpha(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    JCImageManager* m = images();
    if (JCImage* image = m ? m->getImage(w[0]) : nullptr) image->setPremultiplyAlpha(w[1] != 0);
}
// The last two words carry float bits, the first two are integers. The order in the stream is the
// order of addData's parameters.
void JCOrvaGLDispatch::_orvaGL_perfAddData(JCCommandEncoderBuffer& b) {
    ARGS(b, 4);
    JCPerfHUD::addData(w[0], uint32_t(w[1]), F(w[2]), F(w[3]));
}
void JCOrvaGLDispatch::_orvaGL_perfUpdateData(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    JCPerfHUD::updateData(w[0], F(w[1]));
}
// Tests gl() itself, unlike most handlers here.
void JCOrvaGLDispatch::_orvaGL_setMainContextSize(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    if (JCOrvaGL* g = gl()) g->setMainContextSize(w[0], w[1]);
}
// A query has nowhere to put its answer, since handlers return void. This one and the other "can't
// support" queries just log. They take no words, so the reader stays directly behind the command
// number.
void JCOrvaGLDispatch::_orvaGL_getContextAttributes(JCCommandEncoderBuffer& b) {
    LOGE("getContextAttributes can't support");
}
void JCOrvaGLDispatch::_orvaGL_isContextLost(JCCommandEncoderBuffer& b) {
    LOGE("isContextLost can't support");
}
void JCOrvaGLDispatch::_orvaGL_getSupportedExtensions(JCCommandEncoderBuffer& b) {
    LOGE("getSupportedExtensions can't support");
}
void JCOrvaGLDispatch::_orvaGL_getExtension(JCCommandEncoderBuffer& b) {
    LOGE("getExtension can't support");
}
void JCOrvaGLDispatch::_orvaGL_activeTexture(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->activeTexture(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_attachShader(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->attachShader(U(w[0]), U(w[1]));
}
// Two fixed words, then the name as padded data. text() makes a copy that ends in a NUL, which the
// stream's bytes need not have and c_str() callers rely on.
void JCOrvaGLDispatch::_orvaGL_bindAttribLocation(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    BLOB(b, true);
    const std::string name = text(d);
    gl()->bindAttribLocation(U(w[0]), U(w[1]), name.c_str());
}
void JCOrvaGLDispatch::_orvaGL_bindBuffer(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->bindBuffer(U(w[0]), U(w[1]));
}
void JCOrvaGLDispatch::_orvaGL_bindFramebuffer(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->bindFramebuffer(U(w[0]), U(w[1]));
}
void JCOrvaGLDispatch::_orvaGL_bindRenderbuffer(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->bindRenderbuffer(U(w[0]), U(w[1]));
}
void JCOrvaGLDispatch::_orvaGL_bindTexture(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->bindTexture(U(w[0]), U(w[1]));
}
// Unsupported like the queries above, but it takes its one word before logging, so the next
// command is found in the right place.
void JCOrvaGLDispatch::_orvaGL_useTexture(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    LOGE("useTexture can't support");
}
void JCOrvaGLDispatch::_orvaGL_blendColor(JCCommandEncoderBuffer& b) {
    ARGS(b, 4);
    gl()->blendColor(F(w[0]), F(w[1]), F(w[2]), F(w[3]));
}
void JCOrvaGLDispatch::_orvaGL_blendEquation(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->blendEquation(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_blendEquationSeparate(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->blendEquationSeparate(U(w[0]), U(w[1]));
}
void JCOrvaGLDispatch::_orvaGL_blendFunc(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->blendFunc(U(w[0]), U(w[1]));
}
void JCOrvaGLDispatch::_orvaGL_blendFuncSeparate(JCCommandEncoderBuffer& b) {
    ARGS(b, 4);
    gl()->blendFuncSeparate(U(w[0]), U(w[1]), U(w[2]), U(w[3]));
}
// Sets a size without sending data. Here the size is the second word and the usage the third,
// while _orvaGL_bufferData has the usage second and gets its size from the blob.
void JCOrvaGLDispatch::_orvaGL_bufferDataSize(JCCommandEncoderBuffer& b) {
    ARGS(b, 3);
    gl()->bufferDataSize(U(w[0]), w[1], U(w[2]));
}
// An empty blob makes no call at all, so the bound buffer keeps its present contents and size. To
// size a buffer without data, a stream uses _orvaGL_bufferDataSize.
void JCOrvaGLDispatch::_orvaGL_bufferData(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    BLOB(b, true);
    if (d.length > 0) gl()->bufferData(U(w[0]), d.length, d.data, U(w[1]));
}
// w[1] is the byte offset at which the data lands. It stays signed and is not checked against the
// buffer's size here.
void JCOrvaGLDispatch::_orvaGL_bufferSubData(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    BLOB(b, true);
    if (d.length > 0) gl()->bufferSubData(U(w[0]), w[1], d.length, d.data);
}
void JCOrvaGLDispatch::_orvaGL_checkFramebufferStatus(JCCommandEncoderBuffer& b) {
    LOGE("checkFramebufferStatus can't support");
}
void JCOrvaGLDispatch::_orvaGL_clear(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->clear(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_clearColor(JCCommandEncoderBuffer& b) {
    ARGS(b, 4);
    gl()->clearColor(F(w[0]), F(w[1]), F(w[2]), F(w[3]));
}
void JCOrvaGLDispatch::_orvaGL_clearDepth(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->clearDepth(F(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_clearStencil(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->clearStencil(w[0]);
}
// Each of the four channels takes a full word in the stream, of which B() reads the low byte.
void JCOrvaGLDispatch::_orvaGL_colorMask(JCCommandEncoderBuffer& b) {
    ARGS(b, 4);
    gl()->colorMask(B(w[0]), B(w[1]), B(w[2]), B(w[3]));
}
void JCOrvaGLDispatch::_orvaGL_compileShader(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->compileShader(U(w[0]));
}
// The third word is the internal format and therefore unsigned. In _orvaGL_copyTexSubImage2D the
// word in the same place is an x offset and stays signed, so the two handlers are not
// interchangeable despite their equal word count.
void JCOrvaGLDispatch::_orvaGL_copyTexImage2D(JCCommandEncoderBuffer& b) {
    ARGS(b, 8);
    gl()->copyTexImage2D(U(w[0]), w[1], U(w[2]), w[3], w[4], w[5], w[6], w[7]);
}
void JCOrvaGLDispatch::_orvaGL_copyTexSubImage2D(JCCommandEncoderBuffer& b) {
    ARGS(b, 8);
    gl()->copyTexSubImage2D(U(w[0]), w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}
// The id comes in with the command instead of being returned by it, because a handler cannot hand
// anything back. The other create handlers work the same way.
void JCOrvaGLDispatch::_orvaGL_createBuffer(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->createBuffer(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_createFramebuffer(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->createFramebuffer(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_createProgram(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->createProgram(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_createRenderbuffer(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->createRenderbuffer(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_createShader(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->createShader(U(w[0]), U(w[1]));
}
void JCOrvaGLDispatch::_orvaGL_createTexture(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->createTexture(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_cullFace(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->cullFace(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_deleteBuffer(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->deleteBuffer(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_deleteFramebuffer(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->deleteFramebuffer(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_deleteProgram(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->deleteProgram(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_deleteRenderbuffer(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->deleteRenderbuffer(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_deleteShader(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->deleteShader(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_deleteTexture(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->deleteTexture(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_depthFunc(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->depthFunc(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_depthMask(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->depthMask(B(w[0]));
}
// Both bounds travel as float bits: near first, then far, as in GL.
void JCOrvaGLDispatch::_orvaGL_depthRange(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->depthRange(F(w[0]), F(w[1]));
}
void JCOrvaGLDispatch::_orvaGL_detachShader(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->detachShader(U(w[0]), U(w[1]));
}
void JCOrvaGLDispatch::_orvaGL_disable(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->disable(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_disableVertexAttribArray(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->disableVertexAttribArray(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_drawArrays(JCCommandEncoderBuffer& b) {
    ARGS(b, 3);
    gl()->drawArrays(U(w[0]), w[1], w[2]);
}
// The order is that of WebGL's drawElements: mode, count, type, offset. The last word is passed as
// an integer, not as a pointer.
void JCOrvaGLDispatch::_orvaGL_drawElements(JCCommandEncoderBuffer& b) {
    ARGS(b, 4);
    gl()->drawElements(U(w[0]), w[1], U(w[2]), w[3]);
}
void JCOrvaGLDispatch::_orvaGL_enable(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->enable(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_enableVertexAttribArray(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->enableVertexAttribArray(U(w[0]));
}
// Has no words of its own, so no ARGS is needed; the same holds for flush.
void JCOrvaGLDispatch::_orvaGL_finish(JCCommandEncoderBuffer& b) {
    gl()->finish();
}
void JCOrvaGLDispatch::_orvaGL_flush(JCCommandEncoderBuffer& b) {
    gl()->flush();
}
void JCOrvaGLDispatch::_orvaGL_framebufferRenderbuffer(JCCommandEncoderBuffer& b) {
    ARGS(b, 4);
    gl()->framebufferRenderbuffer(U(w[0]), U(w[1]), U(w[2]), U(w[3]));
}
void JCOrvaGLDispatch::_orvaGL_framebufferTexture2D(JCCommandEncoderBuffer& b) {
    ARGS(b, 5);
    gl()->framebufferTexture2D(U(w[0]), U(w[1]), U(w[2]), U(w[3]), w[4]);
}
void JCOrvaGLDispatch::_orvaGL_frontFace(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->frontFace(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_generateMipmap(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->generateMipmap(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_getActiveAttrib(JCCommandEncoderBuffer& b) {
    LOGE("getActiveAttrib can't support");
}
void JCOrvaGLDispatch::_orvaGL_getActiveUniform(JCCommandEncoderBuffer& b) {
    LOGE("getActiveUniform can't support");
}
// Logged as a serious error and not as a plain unsupported query. Compare
// _orvaGL_getUniformLocation, which does take its words and its name and is carried out.
void JCOrvaGLDispatch::_orvaGL_getAttribLocation(JCCommandEncoderBuffer& b) {
    LOGE("Serious error, it should not call this function. JCOrvaGLDispatch::_orvaGL_getAttribLocation");
}
void JCOrvaGLDispatch::_orvaGL_getBufferParameter(JCCommandEncoderBuffer& b) {
    LOGE("getBufferParameter can't support");
}
// The call is made for its effect alone; the result is dropped because there is no one to hand it
// to.
void JCOrvaGLDispatch::_orvaGL_getError(JCCommandEncoderBuffer& b) {
    gl()->getError();
}
void JCOrvaGLDispatch::_orvaGL_getFramebufferAttachmentParameter(JCCommandEncoderBuffer& b) {
    LOGE("getFramebufferAttachmentParameter can't support");
}
void JCOrvaGLDispatch::_orvaGL_getProgramParameter(JCCommandEncoderBuffer& b) {
    LOGE("getProgramParameter can't support");
}
void JCOrvaGLDispatch::_orvaGL_getProgramInfoLog(JCCommandEncoderBuffer& b) {
    LOGE("getProgramInfoLog can't support");
}
void JCOrvaGLDispatch::_orvaGL_getRenderbufferParameter(JCCommandEncoderBuffer& b) {
    LOGE("getRenderbufferParameter can't support");
}
void JCOrvaGLDispatch::_orvaGL_getShaderPrecisionFormat(JCCommandEncoderBuffer& b) {
    LOGE("getShaderPrecision can't support");
}
void JCOrvaGLDispatch::_orvaGL_getShaderParameter(JCCommandEncoderBuffer& b) {
    LOGE("getShaderParameter can't support");
}
void JCOrvaGLDispatch::_orvaGL_getShaderInfoLog(JCCommandEncoderBuffer& b) {
    LOGE("getShaderInfoLog can't support");
}
void JCOrvaGLDispatch::_orvaGL_getShaderSource(JCCommandEncoderBuffer& b) {
    LOGE("getShaderSource can't support");
}
void JCOrvaGLDispatch::_orvaGL_getTexParameter(JCCommandEncoderBuffer& b) {
    LOGE("getTexParameter can't support");
}
void JCOrvaGLDispatch::_orvaGL_getUniform(JCCommandEncoderBuffer& b) {
    LOGE("getUniform can't support");
}
// Whatever the lookup finds has to stay inside JCOrvaGL, since nothing is returned here. Both
// fixed words are passed along with the name, as unsigned values.
void JCOrvaGLDispatch::_orvaGL_getUniformLocation(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    BLOB(b, true);
    const std::string name = text(d);
    gl()->getUniformLocation(U(w[0]), U(w[1]), name.c_str());
}
void JCOrvaGLDispatch::_orvaGL_getVertexAttrib(JCCommandEncoderBuffer& b) {
    LOGE("getVertexAttrib can't support");
}
void JCOrvaGLDispatch::_orvaGL_getVertexAttribOffset(JCCommandEncoderBuffer& b) {
    LOGE("getVertexAttribOffset can't support");
}
void JCOrvaGLDispatch::_orvaGL_hint(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->hint(U(w[0]), U(w[1]));
}
void JCOrvaGLDispatch::_orvaGL_isBuffer(JCCommandEncoderBuffer& b) {
    LOGE("isBuffer can't support");
}
void JCOrvaGLDispatch::_orvaGL_isEnabled(JCCommandEncoderBuffer& b) {
    LOGE("isEnabled can't support");
}
void JCOrvaGLDispatch::_orvaGL_isFramebuffer(JCCommandEncoderBuffer& b) {
    LOGE("isFramebuffer can't support");
}
void JCOrvaGLDispatch::_orvaGL_isProgram(JCCommandEncoderBuffer& b) {
    LOGE("isProgram can't support");
}
void JCOrvaGLDispatch::_orvaGL_isRenderbuffer(JCCommandEncoderBuffer& b) {
    LOGE("isRenderbuffer can't support");
}
void JCOrvaGLDispatch::_orvaGL_isShader(JCCommandEncoderBuffer& b) {
    LOGE("isShader can't support");
}
void JCOrvaGLDispatch::_orvaGL_isTexture(JCCommandEncoderBuffer& b) {
    LOGE("isTexture can't support");
}
void JCOrvaGLDispatch::_orvaGL_lineWidth(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->lineWidth(F(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_linkProgram(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->linkProgram(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_pixelStorei(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->pixelStorei(U(w[0]), w[1]);
}
void JCOrvaGLDispatch::_orvaGL_polygonOffset(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->polygonOffset(F(w[0]), F(w[1]));
}
// Not supported as a direct read, because the pixels could not be returned from here.
// _orvaGL_readPixelsAsync takes the place of this command.
void JCOrvaGLDispatch::_orvaGL_readPixels(JCCommandEncoderBuffer& b) {
    LOGE("readPixels can't support");
}
void JCOrvaGLDispatch::_orvaGL_renderbufferStorage(JCCommandEncoderBuffer& b) {
    ARGS(b, 4);
    gl()->renderbufferStorage(U(w[0]), U(w[1]), w[2], w[3]);
}
void JCOrvaGLDispatch::_orvaGL_sampleCoverage(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->sampleCoverage(F(w[0]), B(w[1]));
}
void JCOrvaGLDispatch::_orvaGL_scissor(JCCommandEncoderBuffer& b) {
    ARGS(b, 4);
    gl()->scissor(w[0], w[1], w[2], w[3]);
}
// The length passed is that of the cut string, not of the blob: 4 bytes holding "abc" and a NUL
// are sent as 3 characters. Padding and terminator so stay out of the source.
void JCOrvaGLDispatch::_orvaGL_shaderSource(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    BLOB(b, true);
    const std::string source = text(d);
    gl()->shaderSource(U(w[0]), source.c_str(), int32_t(source.size()));
}
// The reference value is signed and the mask unsigned, so a mask word of -1 arrives as all bits
// set. The separate form has the face in front, which moves both by one place.
void JCOrvaGLDispatch::_orvaGL_stencilFunc(JCCommandEncoderBuffer& b) {
    ARGS(b, 3);
    gl()->stencilFunc(U(w[0]), w[1], U(w[2]));
}
void JCOrvaGLDispatch::_orvaGL_stencilFuncSeparate(JCCommandEncoderBuffer& b) {
    ARGS(b, 4);
    gl()->stencilFuncSeparate(U(w[0]), U(w[1]), w[2], U(w[3]));
}
void JCOrvaGLDispatch::_orvaGL_stencilMask(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->stencilMask(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_stencilMaskSeparate(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->stencilMaskSeparate(U(w[0]), U(w[1]));
}
void JCOrvaGLDispatch::_orvaGL_stencilOp(JCCommandEncoderBuffer& b) {
    ARGS(b, 3);
    gl()->stencilOp(U(w[0]), U(w[1]), U(w[2]));
}
void JCOrvaGLDispatch::_orvaGL_stencilOpSeparate(JCCommandEncoderBuffer& b) {
    ARGS(b, 4);
    gl()->stencilOpSeparate(U(w[0]), U(w[1]), U(w[2]), U(w[3]));
}
// Takes its pixels from the image with id w[5]; width and height are missing from the command
// because uploadImage reads them from the record. The two zeros are the x and y that a full upload
// does not use.
void JCOrvaGLDispatch::_orvaGL_texImage2D(JCCommandEncoderBuffer& b) {
    ARGS(b, 6);
    uploadImage(false, U(w[0]), w[1], w[2], 0, 0, U(w[3]), U(w[4]), w[5]);
}
void JCOrvaGLDispatch::_orvaGL_texParameterf(JCCommandEncoderBuffer& b) {
    ARGS(b, 3);
    gl()->texParameterf(U(w[0]), U(w[1]), F(w[2]));
}
void JCOrvaGLDispatch::_orvaGL_texParameteri(JCCommandEncoderBuffer& b) {
    ARGS(b, 3);
    gl()->texParameteri(U(w[0]), U(w[1]), w[2]);
}
// Sends w[2] and w[3] as the position in the texture. The zero stands in the internalFormat place,
// which uploadImage ignores for a region, where it converts to format instead.
void JCOrvaGLDispatch::_orvaGL_texSubImage2D(JCCommandEncoderBuffer& b) {
    ARGS(b, 7);
    uploadImage(true, U(w[0]), w[1], 0, w[2], w[3], U(w[4]), U(w[5]), w[6]);
}
void JCOrvaGLDispatch::_orvaGL_uniform1f(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->uniform1f(U(w[0]), F(w[1]));
}
// The number of values follows from the data: 12 bytes make 3 floats. Empty data makes no call and
// leaves the uniform unchanged.
void JCOrvaGLDispatch::_orvaGL_uniform1fv(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    BLOB(b, false);
    if (d.length > 0) gl()->uniform1fv(U(w[0]), d.length / 4, FV(d));
}
void JCOrvaGLDispatch::_orvaGL_uniform1i(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->uniform1i(U(w[0]), w[1]);
}
void JCOrvaGLDispatch::_orvaGL_uniform1iv(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    BLOB(b, false);
    if (d.length > 0) gl()->uniform1iv(U(w[0]), d.length / 4, IV(d));
}
void JCOrvaGLDispatch::_orvaGL_uniform2f(JCCommandEncoderBuffer& b) {
    ARGS(b, 3);
    gl()->uniform2f(U(w[0]), F(w[1]), F(w[2]));
}
// Counts vectors, not floats: 24 bytes / 8 = 3. The division rounds down, so 20 bytes give 2
// vectors and the last float is not used.
void JCOrvaGLDispatch::_orvaGL_uniform2fv(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    BLOB(b, false);
    if (d.length > 0) gl()->uniform2fv(U(w[0]), d.length / 8, FV(d));
}
void JCOrvaGLDispatch::_orvaGL_uniform2i(JCCommandEncoderBuffer& b) {
    ARGS(b, 3);
    gl()->uniform2i(U(w[0]), w[1], w[2]);
}
void JCOrvaGLDispatch::_orvaGL_uniform2iv(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    BLOB(b, false);
    if (d.length > 0) gl()->uniform2iv(U(w[0]), d.length / 8, IV(d));
}
void JCOrvaGLDispatch::_orvaGL_uniform3f(JCCommandEncoderBuffer& b) {
    ARGS(b, 4);
    gl()->uniform3f(U(w[0]), F(w[1]), F(w[2]), F(w[3]));
}
// One vector is 3 x 4 = 12 bytes, so 24 bytes give a count of 2. Dividing by 4 here would make GL
// read three times as much data as there is.
void JCOrvaGLDispatch::_orvaGL_uniform3fv(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    BLOB(b, false);
    if (d.length > 0) gl()->uniform3fv(U(w[0]), d.length / 12, FV(d));
}
void JCOrvaGLDispatch::_orvaGL_uniform3i(JCCommandEncoderBuffer& b) {
    ARGS(b, 4);
    gl()->uniform3i(U(w[0]), w[1], w[2], w[3]);
}
void JCOrvaGLDispatch::_orvaGL_uniform3iv(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    BLOB(b, false);
    if (d.length > 0) gl()->uniform3iv(U(w[0]), d.length / 12, IV(d));
}
void JCOrvaGLDispatch::_orvaGL_uniform4f(JCCommandEncoderBuffer& b) {
    ARGS(b, 5);
    gl()->uniform4f(U(w[0]), F(w[1]), F(w[2]), F(w[3]), F(w[4]));
}
// Sixteen bytes per vector: 32 bytes set 2 array elements.
void JCOrvaGLDispatch::_orvaGL_uniform4fv(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    BLOB(b, false);
    if (d.length > 0) gl()->uniform4fv(U(w[0]), d.length / 16, FV(d));
}
void JCOrvaGLDispatch::_orvaGL_uniform4i(JCCommandEncoderBuffer& b) {
    ARGS(b, 5);
    gl()->uniform4i(U(w[0]), w[1], w[2], w[3], w[4]);
}
void JCOrvaGLDispatch::_orvaGL_uniform4iv(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    BLOB(b, false);
    if (d.length > 0) gl()->uniform4iv(U(w[0]), d.length / 16, IV(d));
}
// The count is in matrices of 2 x 2 x 4 = 16 bytes. The stream has the transpose flag as second
// word, but the call wants it after the count.
void JCOrvaGLDispatch::_orvaGL_uniformMatrix2fv(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    BLOB(b, false);
    if (d.length > 0) gl()->uniformMatrix2fv(U(w[0]), d.length / 16, B(w[1]), FV(d));
}
// A 3 x 3 matrix is 9 floats without row padding, hence 36 bytes: 72 bytes give 2 matrices.
void JCOrvaGLDispatch::_orvaGL_uniformMatrix3fv(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    BLOB(b, false);
    if (d.length > 0) gl()->uniformMatrix3fv(U(w[0]), d.length / 36, B(w[1]), FV(d));
}
// A 4 x 4 matrix takes 64 bytes, so 128 bytes give 2. Fewer than 64 bytes, but not zero, still
// make the call, with a count of 0.
void JCOrvaGLDispatch::_orvaGL_uniformMatrix4fv(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    BLOB(b, false);
    if (d.length > 0) gl()->uniformMatrix4fv(U(w[0]), d.length / 64, B(w[1]), FV(d));
}
void JCOrvaGLDispatch::_orvaGL_useProgram(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->useProgram(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_validateProgram(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->validateProgram(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_vertexAttrib1f(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->vertexAttrib1f(U(w[0]), F(w[1]));
}
// GL reads all n components whatever L says: shorter data is refused.
void JCOrvaGLDispatch::_orvaGL_vertexAttrib1fv(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    BLOB(b, false);
    if (d.length >= 4) gl()->vertexAttrib1fv(U(w[0]), FV(d));
}
void JCOrvaGLDispatch::_orvaGL_vertexAttrib2f(JCCommandEncoderBuffer& b) {
    ARGS(b, 3);
    gl()->vertexAttrib2f(U(w[0]), F(w[1]), F(w[2]));
}
// Needs 8 bytes, two floats. Longer data is accepted, and the extra values are ignored.
void JCOrvaGLDispatch::_orvaGL_vertexAttrib2fv(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    BLOB(b, false);
    if (d.length >= 8) gl()->vertexAttrib2fv(U(w[0]), FV(d));
}
void JCOrvaGLDispatch::_orvaGL_vertexAttrib3f(JCCommandEncoderBuffer& b) {
    ARGS(b, 4);
    gl()->vertexAttrib3f(U(w[0]), F(w[1]), F(w[2]), F(w[3]));
}
// The limit follows the component count, 3 x 4 = 12 bytes; data of 8 bytes leaves the attribute as
// it was.
void JCOrvaGLDispatch::_orvaGL_vertexAttrib3fv(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    BLOB(b, false);
    if (d.length >= 12) gl()->vertexAttrib3fv(U(w[0]), FV(d));
}
void JCOrvaGLDispatch::_orvaGL_vertexAttrib4f(JCCommandEncoderBuffer& b) {
    ARGS(b, 5);
    gl()->vertexAttrib4f(U(w[0]), F(w[1]), F(w[2]), F(w[3]), F(w[4]));
}
// Four components, so at least 16 bytes. The test is on bytes, not on a count, because this call
// has no count parameter.
void JCOrvaGLDispatch::_orvaGL_vertexAttrib4fv(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    BLOB(b, false);
    if (d.length >= 16) gl()->vertexAttrib4fv(U(w[0]), FV(d));
}
// The words keep the order of GL's call: index, size, type, normalized, stride, offset. The offset
// is passed as an integer.
void JCOrvaGLDispatch::_orvaGL_vertexAttribPointer(JCCommandEncoderBuffer& b) {
    ARGS(b, 6);
    gl()->vertexAttribPointer(U(w[0]), w[1], U(w[2]), B(w[3]), w[4], w[5]);
}
void JCOrvaGLDispatch::_orvaGL_viewport(JCCommandEncoderBuffer& b) {
    ARGS(b, 4);
    gl()->viewport(w[0], w[1], w[2], w[3]);
}
// The data size comes from the blob and is not a word of the command. With no data the call is
// left out, so an empty command does not touch the texture.
void JCOrvaGLDispatch::_orvaGL_compressedTexImage2D(JCCommandEncoderBuffer& b) {
    ARGS(b, 6);
    BLOB(b, true);
    if (d.length >= 1) gl()->compressedTexImage2D(U(w[0]), w[1], U(w[2]), w[3], w[4], w[5], d.length, d.data);
}
// Unlike _orvaGL_texImage2D, this carries size, border and pixels in the stream. Empty data still
// makes the call, with a null pointer and length 0: in GL that is how a texture gets its storage
// without any contents.
void JCOrvaGLDispatch::_orvaGL_texImage2DPixels(JCCommandEncoderBuffer& b) {
    ARGS(b, 8);
    BLOB(b, true);
    gl()->texImage2D(U(w[0]), w[1], w[2], w[3], w[4], w[5], U(w[6]), U(w[7]),
                     d.length >= 1 ? d.data : nullptr, d.length >= 1 ? size_t(d.length) : 0);
}
// A region update without pixels has no meaning, so empty data skips the call here, where the full
// upload would go ahead.
void JCOrvaGLDispatch::_orvaGL_texSubImage2DPixels(JCCommandEncoderBuffer& b) {
    ARGS(b, 8);
    BLOB(b, true);
    if (d.length >= 1)
        gl()->texSubImage2D(U(w[0]), w[1], w[2], w[3], w[4], w[5], U(w[6]), U(w[7]), d.data,
                            size_t(d.length));
}
void JCOrvaGLDispatch::_orvaGL_createVertexArray(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->createVertexArray(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_bindVertexArray(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->bindVertexArray(U(w[0]));
}
void JCOrvaGLDispatch::_orvaGL_deleteVertexArray(JCCommandEncoderBuffer& b) {
    ARGS(b, 1);
    gl()->deleteVertexArray(U(w[0]));
}
// Region, format and type come first, in the order of GL's readPixels. The last two words are
// handed on as plain integers.
void JCOrvaGLDispatch::_orvaGL_readPixelsAsync(JCCommandEncoderBuffer& b) {
    ARGS(b, 8);
    gl()->readPixelsAsync(w[0], w[1], w[2], w[3], U(w[4]), U(w[5]), w[6], w[7]);
}
// Seven words, because the region needs an x and y offset but no border. As in the full form, the
// byte count is taken from the blob.
void JCOrvaGLDispatch::_orvaGL_compressedTexSubImage2D(JCCommandEncoderBuffer& b) {
    ARGS(b, 7);
    BLOB(b, true);
    if (d.length >= 1)
        gl()->compressedTexSubImage2D(U(w[0]), w[1], w[2], w[3], w[4], w[5], U(w[6]), d.length, d.data);
}
void JCOrvaGLDispatch::_orvaGL_vertexAttribDivisor(JCCommandEncoderBuffer& b) {
    ARGS(b, 2);
    gl()->vertexAttribDivisor(U(w[0]), U(w[1]));
}
void JCOrvaGLDispatch::_orvaGL_drawArraysInstanced(JCCommandEncoderBuffer& b) {
    ARGS(b, 4);
    gl()->drawArraysInstanced(U(w[0]), w[1], w[2], w[3]);
}
// Same words as _orvaGL_drawElements with the instance count added at the end.
void JCOrvaGLDispatch::_orvaGL_drawElementsInstanced(JCCommandEncoderBuffer& b) {
    ARGS(b, 5);
    gl()->drawElementsInstanced(U(w[0]), w[1], U(w[2]), w[3], w[4]);
}
// Takes eight words but uses the last three, and in a different order: 6, 7, then 5. All eight
// must be taken, or the first unused one would be read as the next command.
void JCOrvaGLDispatch::_orvaGL_copyTextureFlipped(JCCommandEncoderBuffer& b) {
    ARGS(b, 8);
    gl()->copyTextureFlipped(w[6], w[7], U(w[5]));
}
// The second word is the number of levels, not a level index as in _orvaGL_texImage2D, and no
// pixel data follows.
void JCOrvaGLDispatch::_orvaGL_texStorage2D(JCCommandEncoderBuffer& b) {
    ARGS(b, 5);
    gl()->texStorage2D(U(w[0]), w[1], U(w[2]), w[3], w[4]);
}

// The position in this list is the command number, so an entry may be replaced but not inserted or
// removed: that would shift every number behind it, and existing streams would call the wrong
// handlers. Numbers without a function hold _orvaGL_nothing, since decodeRange calls the entry
// without a null test. The entries are plain function pointers called with just the buffer.
const JCOrvaGLDispatch::Handler JCOrvaGLDispatch::s_handlers[kCommandCount] = {
    &JCOrvaGLDispatch::_orvaGL_uniformMatrix2fvEx,                // 0
    &JCOrvaGLDispatch::_orvaGL_uniformMatrix3fvEx,                // 1
    &JCOrvaGLDispatch::_orvaGL_uniformMatrix4fvEx,                // 2
    &JCOrvaGLDispatch::_orvaGL_addShaderUniform,                  // 3
    &JCOrvaGLDispatch::_orvaGL_uploadShaderUniforms,              // 4
    &JCOrvaGLDispatch::_orvaGL_uploadShaderUniformsBuffer,        // 5
    &JCOrvaGLDispatch::_orvaGL_runCommandBuffer,                  // 6
    &JCOrvaGLDispatch::_orvaGL_loadRegisterFromData,              // 7
    &JCOrvaGLDispatch::_orvaGL_loadRegisterFromArrayBuffer,       // 8
    &JCOrvaGLDispatch::_orvaGL_reserved2,                         // 9
    &JCOrvaGLDispatch::_orvaGL_reserved2,                         // 10
    &JCOrvaGLDispatch::_orvaGL_reserved2,                         // 11
    &JCOrvaGLDispatch::_orvaGL_reserved2,                         // 12
    &JCOrvaGLDispatch::_orvaGL_reserved2,                         // 13
    &JCOrvaGLDispatch::_orvaGL_reserved2,                         // 14
    &JCOrvaGLDispatch::_orvaGL_operateRegister,                   // 15
    &JCOrvaGLDispatch::_orvaGL_storeRegisterToArrayBuffer,        // 16
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 17
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 18
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 19
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 20
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 21
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 22
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 23
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 24
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 25
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 26
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 27
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 28
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 29
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 30
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 31
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 32
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 33
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 34
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 35
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 36
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 37
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 38
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 39
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 40
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 41
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 42
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 43
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 44
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 45
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 46
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 47
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 48
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 49
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 50
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 51
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 52
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 53
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 54
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 55
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 56
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 57
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 58
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 59
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 60
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 61
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 62
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 63
    &JCOrvaGLDispatch::_orvaGL_setImage,                          // 64
    &JCOrvaGLDispatch::_orvaGL_deleteImage,                       // 65
    &JCOrvaGLDispatch::_orvaGL_releaseImageBitmap,                // 66
    &JCOrvaGLDispatch::_orvaGL_setImageReleaseSpaceTime,          // 67
    &JCOrvaGLDispatch::_orvaGL_setImagePremultiplyAlpha,          // 68
    &JCOrvaGLDispatch::_orvaGL_perfAddData,                       // 69
    &JCOrvaGLDispatch::_orvaGL_perfUpdateData,                    // 70
    &JCOrvaGLDispatch::_orvaGL_setMainContextSize,                // 71
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 72
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 73
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 74
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 75
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 76
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 77
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 78
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 79
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 80
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 81
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 82
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 83
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 84
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 85
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 86
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 87
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 88
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 89
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 90
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 91
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 92
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 93
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 94
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 95
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 96
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 97
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 98
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 99
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 100
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 101
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 102
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 103
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 104
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 105
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 106
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 107
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 108
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 109
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 110
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 111
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 112
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 113
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 114
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 115
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 116
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 117
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 118
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 119
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 120
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 121
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 122
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 123
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 124
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 125
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 126
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 127
    &JCOrvaGLDispatch::_orvaGL_getContextAttributes,              // 128
    &JCOrvaGLDispatch::_orvaGL_isContextLost,                     // 129
    &JCOrvaGLDispatch::_orvaGL_getSupportedExtensions,            // 130
    &JCOrvaGLDispatch::_orvaGL_getExtension,                      // 131
    &JCOrvaGLDispatch::_orvaGL_activeTexture,                     // 132
    &JCOrvaGLDispatch::_orvaGL_attachShader,                      // 133
    &JCOrvaGLDispatch::_orvaGL_bindAttribLocation,                // 134
    &JCOrvaGLDispatch::_orvaGL_bindBuffer,                        // 135
    &JCOrvaGLDispatch::_orvaGL_bindFramebuffer,                   // 136
    &JCOrvaGLDispatch::_orvaGL_bindRenderbuffer,                  // 137
    &JCOrvaGLDispatch::_orvaGL_bindTexture,                       // 138
    &JCOrvaGLDispatch::_orvaGL_useTexture,                        // 139
    &JCOrvaGLDispatch::_orvaGL_blendColor,                        // 140
    &JCOrvaGLDispatch::_orvaGL_blendEquation,                     // 141
    &JCOrvaGLDispatch::_orvaGL_blendEquationSeparate,             // 142
    &JCOrvaGLDispatch::_orvaGL_blendFunc,                         // 143
    &JCOrvaGLDispatch::_orvaGL_blendFuncSeparate,                 // 144
    &JCOrvaGLDispatch::_orvaGL_bufferDataSize,                    // 145
    &JCOrvaGLDispatch::_orvaGL_bufferData,                        // 146
    &JCOrvaGLDispatch::_orvaGL_bufferSubData,                     // 147
    &JCOrvaGLDispatch::_orvaGL_checkFramebufferStatus,            // 148
    &JCOrvaGLDispatch::_orvaGL_clear,                             // 149
    &JCOrvaGLDispatch::_orvaGL_clearColor,                        // 150
    &JCOrvaGLDispatch::_orvaGL_clearDepth,                        // 151
    &JCOrvaGLDispatch::_orvaGL_clearStencil,                      // 152
    &JCOrvaGLDispatch::_orvaGL_colorMask,                         // 153
    &JCOrvaGLDispatch::_orvaGL_compileShader,                     // 154
    &JCOrvaGLDispatch::_orvaGL_copyTexImage2D,                    // 155
    &JCOrvaGLDispatch::_orvaGL_copyTexSubImage2D,                 // 156
    &JCOrvaGLDispatch::_orvaGL_createBuffer,                      // 157
    &JCOrvaGLDispatch::_orvaGL_createFramebuffer,                 // 158
    &JCOrvaGLDispatch::_orvaGL_createProgram,                     // 159
    &JCOrvaGLDispatch::_orvaGL_createRenderbuffer,                // 160
    &JCOrvaGLDispatch::_orvaGL_createShader,                      // 161
    &JCOrvaGLDispatch::_orvaGL_createTexture,                     // 162
    &JCOrvaGLDispatch::_orvaGL_cullFace,                          // 163
    &JCOrvaGLDispatch::_orvaGL_deleteBuffer,                      // 164
    &JCOrvaGLDispatch::_orvaGL_deleteFramebuffer,                 // 165
    &JCOrvaGLDispatch::_orvaGL_deleteProgram,                     // 166
    &JCOrvaGLDispatch::_orvaGL_deleteRenderbuffer,                // 167
    &JCOrvaGLDispatch::_orvaGL_deleteShader,                      // 168
    &JCOrvaGLDispatch::_orvaGL_deleteTexture,                     // 169
    &JCOrvaGLDispatch::_orvaGL_depthFunc,                         // 170
    &JCOrvaGLDispatch::_orvaGL_depthMask,                         // 171
    &JCOrvaGLDispatch::_orvaGL_depthRange,                        // 172
    &JCOrvaGLDispatch::_orvaGL_detachShader,                      // 173
    &JCOrvaGLDispatch::_orvaGL_disable,                           // 174
    &JCOrvaGLDispatch::_orvaGL_disableVertexAttribArray,          // 175
    &JCOrvaGLDispatch::_orvaGL_drawArrays,                        // 176
    &JCOrvaGLDispatch::_orvaGL_drawElements,                      // 177
    &JCOrvaGLDispatch::_orvaGL_enable,                            // 178
    &JCOrvaGLDispatch::_orvaGL_enableVertexAttribArray,           // 179
    &JCOrvaGLDispatch::_orvaGL_finish,                            // 180
    &JCOrvaGLDispatch::_orvaGL_flush,                             // 181
    &JCOrvaGLDispatch::_orvaGL_framebufferRenderbuffer,           // 182
    &JCOrvaGLDispatch::_orvaGL_framebufferTexture2D,              // 183
    &JCOrvaGLDispatch::_orvaGL_frontFace,                         // 184
    &JCOrvaGLDispatch::_orvaGL_generateMipmap,                    // 185
    &JCOrvaGLDispatch::_orvaGL_getActiveAttrib,                   // 186
    &JCOrvaGLDispatch::_orvaGL_getActiveUniform,                  // 187
    &JCOrvaGLDispatch::_orvaGL_getAttribLocation,                 // 188
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 189
    &JCOrvaGLDispatch::_orvaGL_getBufferParameter,                // 190
    &JCOrvaGLDispatch::_orvaGL_getError,                          // 191
    &JCOrvaGLDispatch::_orvaGL_getFramebufferAttachmentParameter, // 192
    &JCOrvaGLDispatch::_orvaGL_getProgramParameter,               // 193
    &JCOrvaGLDispatch::_orvaGL_getProgramInfoLog,                 // 194
    &JCOrvaGLDispatch::_orvaGL_getRenderbufferParameter,          // 195
    &JCOrvaGLDispatch::_orvaGL_getShaderPrecisionFormat,          // 196
    &JCOrvaGLDispatch::_orvaGL_getShaderParameter,                // 197
    &JCOrvaGLDispatch::_orvaGL_getShaderInfoLog,                  // 198
    &JCOrvaGLDispatch::_orvaGL_getShaderSource,                   // 199
    &JCOrvaGLDispatch::_orvaGL_getTexParameter,                   // 200
    &JCOrvaGLDispatch::_orvaGL_getUniform,                        // 201
    &JCOrvaGLDispatch::_orvaGL_getUniformLocation,                // 202
    &JCOrvaGLDispatch::_orvaGL_getVertexAttrib,                   // 203
    &JCOrvaGLDispatch::_orvaGL_getVertexAttribOffset,             // 204
    &JCOrvaGLDispatch::_orvaGL_hint,                              // 205
    &JCOrvaGLDispatch::_orvaGL_isBuffer,                          // 206
    &JCOrvaGLDispatch::_orvaGL_isEnabled,                         // 207
    &JCOrvaGLDispatch::_orvaGL_isFramebuffer,                     // 208
    &JCOrvaGLDispatch::_orvaGL_isProgram,                         // 209
    &JCOrvaGLDispatch::_orvaGL_isRenderbuffer,                    // 210
    &JCOrvaGLDispatch::_orvaGL_isShader,                          // 211
    &JCOrvaGLDispatch::_orvaGL_isTexture,                         // 212
    &JCOrvaGLDispatch::_orvaGL_lineWidth,                         // 213
    &JCOrvaGLDispatch::_orvaGL_linkProgram,                       // 214
    &JCOrvaGLDispatch::_orvaGL_pixelStorei,                       // 215
    &JCOrvaGLDispatch::_orvaGL_polygonOffset,                     // 216
    &JCOrvaGLDispatch::_orvaGL_readPixels,                        // 217
    &JCOrvaGLDispatch::_orvaGL_renderbufferStorage,               // 218
    &JCOrvaGLDispatch::_orvaGL_sampleCoverage,                    // 219
    &JCOrvaGLDispatch::_orvaGL_scissor,                           // 220
    &JCOrvaGLDispatch::_orvaGL_shaderSource,                      // 221
    &JCOrvaGLDispatch::_orvaGL_stencilFunc,                       // 222
    &JCOrvaGLDispatch::_orvaGL_stencilFuncSeparate,               // 223
    &JCOrvaGLDispatch::_orvaGL_stencilMask,                       // 224
    &JCOrvaGLDispatch::_orvaGL_stencilMaskSeparate,               // 225
    &JCOrvaGLDispatch::_orvaGL_stencilOp,                         // 226
    &JCOrvaGLDispatch::_orvaGL_stencilOpSeparate,                 // 227
    &JCOrvaGLDispatch::_orvaGL_texImage2D,                        // 228
    &JCOrvaGLDispatch::_orvaGL_texParameterf,                     // 229
    &JCOrvaGLDispatch::_orvaGL_texParameteri,                     // 230
    &JCOrvaGLDispatch::_orvaGL_texSubImage2D,                     // 231
    &JCOrvaGLDispatch::_orvaGL_uniform1f,                         // 232
    &JCOrvaGLDispatch::_orvaGL_uniform1fv,                        // 233
    &JCOrvaGLDispatch::_orvaGL_uniform1i,                         // 234
    &JCOrvaGLDispatch::_orvaGL_uniform1iv,                        // 235
    &JCOrvaGLDispatch::_orvaGL_uniform2f,                         // 236
    &JCOrvaGLDispatch::_orvaGL_uniform2fv,                        // 237
    &JCOrvaGLDispatch::_orvaGL_uniform2i,                         // 238
    &JCOrvaGLDispatch::_orvaGL_uniform2iv,                        // 239
    &JCOrvaGLDispatch::_orvaGL_uniform3f,                         // 240
    &JCOrvaGLDispatch::_orvaGL_uniform3fv,                        // 241
    &JCOrvaGLDispatch::_orvaGL_uniform3i,                         // 242
    &JCOrvaGLDispatch::_orvaGL_uniform3iv,                        // 243
    &JCOrvaGLDispatch::_orvaGL_uniform4f,                         // 244
    &JCOrvaGLDispatch::_orvaGL_uniform4fv,                        // 245
    &JCOrvaGLDispatch::_orvaGL_uniform4i,                         // 246
    &JCOrvaGLDispatch::_orvaGL_uniform4iv,                        // 247
    &JCOrvaGLDispatch::_orvaGL_uniformMatrix2fv,                  // 248
    &JCOrvaGLDispatch::_orvaGL_uniformMatrix3fv,                  // 249
    &JCOrvaGLDispatch::_orvaGL_uniformMatrix4fv,                  // 250
    &JCOrvaGLDispatch::_orvaGL_useProgram,                        // 251
    &JCOrvaGLDispatch::_orvaGL_validateProgram,                   // 252
    &JCOrvaGLDispatch::_orvaGL_vertexAttrib1f,                    // 253
    &JCOrvaGLDispatch::_orvaGL_vertexAttrib1fv,                   // 254
    &JCOrvaGLDispatch::_orvaGL_vertexAttrib2f,                    // 255
    &JCOrvaGLDispatch::_orvaGL_vertexAttrib2fv,                   // 256
    &JCOrvaGLDispatch::_orvaGL_vertexAttrib3f,                    // 257
    &JCOrvaGLDispatch::_orvaGL_vertexAttrib3fv,                   // 258
    &JCOrvaGLDispatch::_orvaGL_vertexAttrib4f,                    // 259
    &JCOrvaGLDispatch::_orvaGL_vertexAttrib4fv,                   // 260
    &JCOrvaGLDispatch::_orvaGL_vertexAttribPointer,               // 261
    &JCOrvaGLDispatch::_orvaGL_viewport,                          // 262
    &JCOrvaGLDispatch::_orvaGL_nothing,                           // 263
    &JCOrvaGLDispatch::_orvaGL_compressedTexImage2D,              // 264
    &JCOrvaGLDispatch::_orvaGL_texImage2DPixels,                  // 265
    &JCOrvaGLDispatch::_orvaGL_texSubImage2DPixels,               // 266
    &JCOrvaGLDispatch::_orvaGL_createVertexArray,                 // 267
    &JCOrvaGLDispatch::_orvaGL_bindVertexArray,                   // 268
    &JCOrvaGLDispatch::_orvaGL_deleteVertexArray,                 // 269
    &JCOrvaGLDispatch::_orvaGL_readPixelsAsync,                   // 270
    &JCOrvaGLDispatch::_orvaGL_compressedTexSubImage2D,           // 271
    &JCOrvaGLDispatch::_orvaGL_vertexAttribDivisor,               // 272
    &JCOrvaGLDispatch::_orvaGL_drawArraysInstanced,               // 273
    &JCOrvaGLDispatch::_orvaGL_drawElementsInstanced,             // 274
    &JCOrvaGLDispatch::_orvaGL_copyTextureFlipped,                // 275
    &JCOrvaGLDispatch::_orvaGL_texStorage2D,                      // 276
};
// Ties the table to numbers 0 to 276. The size comes from kCommandCount, so a command added at the
// end needs that constant, a new entry in the list and this figure changed together.
static_assert(sizeof(JCOrvaGLDispatch::s_handlers) / sizeof(JCOrvaGLDispatch::Handler) == 277);

} // namespace orva
