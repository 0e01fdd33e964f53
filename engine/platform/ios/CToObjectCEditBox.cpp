// The edit-box entry points and their main-thread target: every command is posted (queued on
// the main loop in posting order) and applied there to the runtime entry object's one
// OrvaEditBox. Only the value is read on the caller's thread.
#include "core/JCLog.h"
#include "core/quarnRuntime.h"
#include "platform/ios/CToObjectC.h"
#include "platform/ios/CToObjectCIOS.h"
#include "platform/ios/OrvaEditBox.h"

#include <cstdlib>
#include <vector>

namespace orva {

namespace {

// Null both without a runtime object and without a box, so callers need a single test. It is used
// on the main thread by the command target and on the caller's thread by the value query.
OrvaEditBox* editBox() {
    quarnRuntime* runtime = quarnRuntime::GetIOSQuarnRuntime();
    return runtime ? runtime->m_pEditBox : nullptr;
}

// Cuts at every separator: the first piece is always taken, a later one only when at least
// one character follows its separator.
std::vector<std::string> cutAt(const std::string& text, char separator) {
    // For example "a;b;" gives "a" and "b", "a;;b" gives "a", an empty piece and "b", and an empty
    // text gives one empty piece. The result therefore has at least one element, and callers may
    // read the first without a check.
    std::vector<std::string> pieces;
    size_t start = 0;
    size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    while (at != std::string::npos) {
        start = at + 1;
        if (start >= text.size()) break;
        at = text.find(separator, start);
        pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    }
    return pieces;
}

} // namespace

// The command numbers are the contract between this switch and the entry points below; each case
// reads only the arguments it needs and ignores the rest. The box is looked up when the task runs,
// not when it was posted, so a command that finds no box by then is dropped.
void CToObjectCIOS::postCmdToEditBox(int cmd, int p1, int p2, bool flag, const std::string& text) {
    OrvaEditBox* box = editBox();
    if (!box) return;
    switch (cmd) {
    case 1:
        box->setPosX(p1);
        break;
    case 2:
        box->setPosY(p1);
        break;
    case 3:
        box->setWidth(p1);
        break;
    case 4:
        box->setHeight(p1);
        break;
    case 5:
        box->setValue(text);
        break;
    case 6:
        setEditBoxStyle(*box, text);
        break;
    case 7:
        box->setVisible(flag);
        break;
    case 8:
        box->setFocus(true);
        break;
    case 9:
        box->setFocus(false);
        break;
    case 10: {
        // Made unsigned so that the shifts work on plain bits even when the top byte makes the int
        // negative. The top byte is not used: 0xFFFF8000 sets red 1.0, green 128/255 or about
        // 0.502, and blue 0.
        const uint32_t argb = uint32_t(p1);
        box->setTextColor(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                          float(argb & 0xFF) / 255.0f);
        break;
    }
    case 11:
        box->setTextSize(p1);
        break;
    case 12:
        // Both coordinates change within one task, so no other posted task can run between them,
        // as it could between commands 1 and 2.
        box->setPosX(p1);
        box->setPosY(p2);
        break;
    case 13:
        box->setWidth(p1);
        box->setHeight(p2);
        break;
    case 14:
        box->setFocus(true);
        box->setVisible(true);
        break;
    case 15:
        box->setMaxLength(p1);
        break;
    case 16:
        box->setPasswordType(flag);
        break;
    case 17:
        box->setRegular(text);
        break;
    case 18:
        box->setNumberOnly(flag);
        break;
    case 19:
        box->setMultiAble(flag);
        break;
    case 20:
        box->setForbidEdit(flag);
        break;
    case 21:
        box->setReturnKeyType(p1);
        break;
    case 22:
        box->setKeyboardType(p1);
        break;
    case 23:
        box->setPlaceholder(text);
        break;
    default:
        break;
    }
}

void CToObjectCIOS::setEditBoxStyle(OrvaEditBox& box, const std::string& style) {
    // Items take effect one by one as they are read, so an item without a value ends the work but
    // leaves the earlier ones applied: "left:10px;top;width:5px" sets only the left position. An
    // empty style yields one empty item and so ends in the error log too. Pieces after a second
    // colon are ignored.
    for (const std::string& item : cutAt(style, ';')) {
        const std::vector<std::string> parts = cutAt(item, ':');
        if (parts.size() < 2) {
            LOGE("objectC setEditBoxStyle error1");
            return;
        }
        paserStyle(box, parts[0], parts[1]);
    }
}

// Keys must match exactly, and blanks are not trimmed, so " top" with a leading space lands in the
// error branch. An unknown key is only logged; the caller goes on with the next item.
void CToObjectCIOS::paserStyle(OrvaEditBox& box, const std::string& key, const std::string& value) {
    if (key == "left")
        box.setPosX(styleValueToInt(value));
    else if (key == "top")
        box.setPosY(styleValueToInt(value));
    else if (key == "width")
        box.setWidth(styleValueToInt(value));
    else if (key == "height")
        box.setHeight(styleValueToInt(value));
    else if (key == "font-size")
        box.setTextSize(styleValueToInt(value));
    else
        LOGE("editBox paserStyle error");
}

int CToObjectCIOS::styleValueToInt(const std::string& value) {
    // The last two characters are the unit ("px").
    const std::string number = value.size() > 2 ? value.substr(0, value.size() - 2) : value;
    // "120px" gives 120. The unit is cut without looking at it, so a bare "120" gives 1, while a
    // value of one or two characters such as "12" is taken whole. Text that does not begin with a
    // number gives 0.
    return std::atoi(number.c_str());
}

void CToObjectCPostCmdToEditBox(int cmd, int param1, int param2, bool flag, const char* text) {
    // These bounds must follow the switch in postCmdToEditBox: a new case above 23 is never
    // reached until the upper bound is raised as well.
    if (cmd < 1 || cmd > 23) return;
    // The text is copied before the task is queued, because the caller's pointer may no longer be
    // valid when the task runs. Null becomes an empty string.
    CToObjectCIOS::performOnMainThread([=, copy = std::string(text ? text : "")] {
        CToObjectCIOS::postCmdToEditBox(cmd, param1, param2, flag, copy);
    });
}

// Reads the box at once and does not wait for commands still in the queue, so a value posted just
// before may not show yet. Without a box the result is empty, just as for an empty box.
std::string CToObjectCGetEditBoxValue() {
    OrvaEditBox* box = editBox();
    return box ? box->getValue() : std::string();
}

// This and the following setters only choose the command number and the slot for their argument.
// The 0, true and null in the other slots are fillers that the matching case does not read.
void CToObjectCSetEditBoxX(int x) {
    CToObjectCPostCmdToEditBox(1, x, 0, true, nullptr);
}
void CToObjectCSetEditBoxY(int y) {
    CToObjectCPostCmdToEditBox(2, y, 0, true, nullptr);
}
void CToObjectCSetEditBoxWidth(int width) {
    CToObjectCPostCmdToEditBox(3, width, 0, true, nullptr);
}
void CToObjectCSetEditBoxHeight(int height) {
    CToObjectCPostCmdToEditBox(4, height, 0, true, nullptr);
}
void CToObjectCSetEditBoxValue(const char* text) {
    // A null text arrives as an empty string and so empties the box.
    CToObjectCPostCmdToEditBox(5, 0, 0, true, text);
}
void CToObjectCSetEditBoxStyle(const char* style) {
    CToObjectCPostCmdToEditBox(6, 0, 0, true, style);
}
void CToObjectCSetEditBoxVisible(bool visible) {
    CToObjectCPostCmdToEditBox(7, 0, 0, visible, nullptr);
}
void CToObjectCSetEditBoxFocus() {
    CToObjectCPostCmdToEditBox(8, 0, 0, true, nullptr);
}
void CToObjectCSetEditBoxBlur() {
    CToObjectCPostCmdToEditBox(9, 0, 0, true, nullptr);
}
void CToObjectCSetEditBoxColor(int argb) {
    // The colour travels as a signed int with its bits intact: opaque red, 0xFFFF0000, is -65536
    // here and is turned back into unsigned bits by the command's case.
    CToObjectCPostCmdToEditBox(10, argb, 0, true, nullptr);
}
void CToObjectCSetEditBoxFontSize(int size) {
    CToObjectCPostCmdToEditBox(11, size, 0, true, nullptr);
}
void CToObjectCSetEditBoxPos(int x, int y) {
    CToObjectCPostCmdToEditBox(12, x, y, true, nullptr);
}
void CToObjectCSetEditBoxSize(int width, int height) {
    CToObjectCPostCmdToEditBox(13, width, height, true, nullptr);
}
void CToObjectCSetEditBoxCursorPosition(int position) {
    CToObjectCPostCmdToEditBox(14, position, 0, true, nullptr);
}
void CToObjectCSetEditBoxMaxLength(int length) {
    CToObjectCPostCmdToEditBox(15, length, 0, true, nullptr);
}
void CToObjectCSetEditBoxPassword(bool on) {
    CToObjectCPostCmdToEditBox(16, 0, 0, on, nullptr);
}
void CToObjectCSetEditBoxRegular(const char* pattern) {
    // A null pattern is still posted, and reaches the box as an empty string.
    CToObjectCPostCmdToEditBox(17, 0, 0, true, pattern);
}
void CToObjectCSetEditBoxNumberOnly(bool on) {
    CToObjectCPostCmdToEditBox(18, 0, 0, on, nullptr);
}
void CToObjectCSetEditBoxMultiAble(bool on) {
    CToObjectCPostCmdToEditBox(19, 0, 0, on, nullptr);
}
void CToObjectCSetEditBoxForbidEdit(bool on) {
    CToObjectCPostCmdToEditBox(20, 0, 0, on, nullptr);
}
void CToObjectCSetEditBoxReturnKeyType(int type) {
    CToObjectCPostCmdToEditBox(21, type, 0, true, nullptr);
}
void CToObjectCSetEditBoxKeyboardType(int type) {
    CToObjectCPostCmdToEditBox(22, type, 0, true, nullptr);
}
void CToObjectCSetEditBoxPrompt(const char* placeholder) {
    // The placeholder goes through the same copy as the value, so the caller may release its
    // buffer as soon as this returns.
    CToObjectCPostCmdToEditBox(23, 0, 0, true, placeholder);
}

} // namespace orva
