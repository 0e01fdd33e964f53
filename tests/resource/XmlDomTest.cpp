// The script XML DOM ("_DOMParser", "_XmlDocument", "_XmlNode", "_XmlAttr") in a real JS
// context: parsing, walking the tree, malformed and hostile input, and nodes that outlive
// their parser and document.
#include "support/EngineHost.h"
#include "support/JSTestContext.h"
#include "support/TempDir.h"

#include "core/JCLog.h"
#include "core/JCMemorySurvey.h"
#include "core/quarnRuntime.h"
#include "host/test/CapturingSystemLog.h"
#include "resource/JSXmlDocument.h"

#include <gtest/gtest.h>

#include <string>

using namespace orva;
using orva::test::EngineHost;
using orva::test::JSTestContext;

namespace {

// dump(node) spells a subtree as name=value[attrs](children); parse(text) returns the
// document.
const char* kPrelude = R"(
function dump(n) {
  var s = n.nodeName + '=' + n.nodeValue;
  var a = n.attributes;
  if (a.length) s += '[' + a.map(function (x) { return x.nodeName + ':' + x.nodeValue; }).join(',') + ']';
  var c = n.childNodes;
  if (c.length) s += '(' + c.map(dump).join(',') + ')';
  return s;
}
function parse(text) { return new _DOMParser().parseFromString(text, 'text/xml'); }
function dumpDoc(text) { var d = parse(text); return d.childNodes.map(dump).join(';'); }
)";

// One input and the tree it must give, spelled in the notation of dump():
// name=value[attributes](children). The name is printed when the case fails.
struct XmlCase {
    const char* name;
    const char* xml;
    const char* expected;
};

// Builds depth elements inside one another and puts between after each opening tag. For example,
// nested(2, "-") gives <e>-<e>-</e></e>.
std::string nested(int depth, const char* between = "") {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += std::string("<e>") + between;
    for (int i = 0; i < depth; ++i)
        text += "</e>";
    return text;
}

} // namespace

TEST(XmlDomTest, ParsesElementsAttributesAndTextIntoTheTree) {
    JSTestContext js;
    js.eval(kPrelude);
    js.eval("var doc = parse('<a x=\"1\"><b/>t</a>'); var a = doc.childNodes[0];");
    EXPECT_EQ(js.evalNumber("doc.childNodes.length"), 1);
    // The element's value is that of its text child, although the empty <b/> stands before it.
    EXPECT_EQ(js.evalString("a.nodeName + '|' + a.nodeValue + '|' + a.textContent"), "a|t|t");
    // The pieces are the count 1, the name x, then the value 1 twice, once from nodeValue and once
    // from textContent.
    EXPECT_EQ(js.evalString("var x = a.attributes[0]; a.attributes.length + x.nodeName + x.nodeValue + "
                            "x.textContent"),
              "1x11");
    // Plain text appears as a child named #cdata-section, and an element without text has an empty
    // value, not null.
    EXPECT_EQ(
        js.evalString("a.childNodes.map(function (n) { return n.nodeName + '=' + n.nodeValue; }).join()"),
        "b=,#cdata-section=t");
    EXPECT_TRUE(js.evalBool("a instanceof _XmlNode && doc instanceof _XmlDocument && "
                            "a.attributes[0] instanceof _XmlAttr"));
    // Built once and kept.
    EXPECT_TRUE(js.evalBool("doc.childNodes === doc.childNodes && a.childNodes === a.childNodes && "
                            "a.attributes === a.attributes && doc.childNodes[0] === a"));
    // The document has no nodeName, which is why dumpDoc() starts from its children and not from
    // the document itself.
    EXPECT_EQ(js.evalString("typeof doc.nodeName"), "undefined");
    EXPECT_TRUE(js.lastException().empty()) << js.lastException();
}

TEST(XmlDomTest, KeepsWhatRapidXmlDefaultFlagsKeep) {
    // In the expected strings an element's text shows up twice, once as its own value and once as
    // a child: r=v(#cdata-section=v) is an r with the single text v. The CDATA case has only the
    // child, so nothing follows its equals sign.
    const XmlCase cases[] = {
        {"two roots: only the first", "<a/><b/>", "a="},
        {"declaration and comment make no nodes", "<?xml version=\"1.0\"?><!-- c --><r><!-- in -->v</r>",
         "r=v(#cdata-section=v)"},
        {"doctype and processing instruction", "<!DOCTYPE r [<!ENTITY e \"x\">]><?pi data?><r/>", "r="},
        // An element's value comes from text only, not from CDATA.
        {"CDATA keeps its raw content", "<r><![CDATA[<&>]]></r>", "r=(#cdata-section=<&>)"},
        {"entities and character references", "<r a=\"&lt;&#65;\">&amp;&#x42;</r>",
         "r=&B[a:<A](#cdata-section=&B)"},
        {"byte-order mark skipped", "\xEF\xBB\xBF<r/>", "r="},
        {"whitespace-only runs make no nodes, text keeps leading blanks", "<r>\n  <c/>  x</r>",
         "r=  x(c=,#cdata-section=  x)"},
        {"closing names are not compared", "<r><c></d></r>", "r=(c=)"},
        {"value is the first text", "<r>one<c/>two</r>", "r=one(#cdata-section=one,c=,#cdata-section=two)"},
        {"attributes in order", "<r b='2' a=\"1\"/>", "r=[b:2,a:1]"},
        {"non-ASCII text", "<r n=\"\xC3\xA9\">\xE4\xB8\xAD</r>",
         "r=\xE4\xB8\xAD[n:\xC3\xA9](#cdata-section=\xE4\xB8\xAD)"},
    };
    JSTestContext js;
    js.eval(kPrelude);
    for (const auto& c : cases) {
        // The text is handed over as a global variable instead of being pasted into the script, so
        // quotes, line breaks and multi-byte characters need no escaping.
        JSValueRef text = JSValueMakeString(js.ctx(), JSStringCreateWithUTF8CString(c.xml));
        JSObjectSetProperty(js.ctx(), JSContextGetGlobalObject(js.ctx()),
                            JSStringCreateWithUTF8CString("xml"), text, kJSPropertyAttributeNone, nullptr);
        EXPECT_EQ(js.evalString("dumpDoc(xml)"), c.expected) << c.name;
    }
}

TEST(XmlDomTest, MalformedTextLogsTheInputAndKeepsTheNodesParsedBeforeTheError) {
    host::CapturingSystemLog log;
    JSTestContext js;
    js.eval(kPrelude);
    // The input ends inside the tag of b. The element a was already complete and stays; b is
    // dropped.
    EXPECT_EQ(js.evalString("dumpDoc('<a>t</a><b x=\"1\"')"), "a=t(#cdata-section=t)");
    EXPECT_TRUE(log.contains("JSXmlDocument::parse error:<a>t</a><b x=\"1\""));
    // Unfinished root: nothing completed, still a document.
    EXPECT_EQ(
        js.evalString("var d = parse('<r><c/>'); (d instanceof _XmlDocument) + ':' + d.childNodes.length"),
        "true:0");
    // Not XML at all.
    EXPECT_EQ(js.evalNumber("parse('just text').childNodes.length"), 0);
    // A huge input is logged cut short.
    log.clear();
    // The input is 200001 characters of an unfinished tag. The checks below want one log entry for
    // it, of less than 4096 bytes, so the log does not grow with the input.
    EXPECT_EQ(js.evalNumber("parse('<' + 'x'.repeat(200000)).childNodes.length"), 0);
    ASSERT_EQ(log.count("JSXmlDocument::parse error:"), 1u);
    for (const auto& entry : log.entries()) {
        if (entry.find("JSXmlDocument::parse error:") != std::string::npos) {
            EXPECT_LT(entry.size(), 4096u);
        }
    }
    EXPECT_TRUE(js.lastException().empty()) << js.lastException();
}

TEST(XmlDomTest, BadArgumentsGiveUndefinedOrAnEmptyDocument) {
    host::CapturingSystemLog log;
    JSTestContext js;
    js.eval(kPrelude);
    // With the second argument missing the call gives undefined, even though the text itself is
    // well formed.
    EXPECT_EQ(js.evalString("typeof new _DOMParser().parseFromString('<a/>')"), "undefined");
    EXPECT_EQ(js.evalString("typeof new _DOMParser().parseFromString()"), "undefined");
    EXPECT_EQ(js.evalNumber("parse('').childNodes.length"), 0);
    // None of these is converted to a string. ['<a/>'] would turn into a valid document and the
    // throwing toString would raise an error, yet each gives an empty document.
    for (const char* arg : {"12", "undefined", "null", "{toString: function () { throw 1; }}", "['<a/>']"}) {
        EXPECT_EQ(js.evalString(std::string("var d = new _DOMParser().parseFromString(") + arg +
                                ", 'x'); (d instanceof _XmlDocument) + ':' + d.childNodes.length"),
                  "true:0")
            << arg;
    }
    EXPECT_TRUE(log.contains("JSDOMParser::parseFromString error:the text is not a string"));
    // Text past an embedded zero is not read.
    EXPECT_EQ(js.evalString("dumpDoc('<a/>\\0<b')"), "a=");
    // Methods refuse a this that is not their class.
    EXPECT_EQ(js.evalString("var p = new _DOMParser(); var f = p.parseFromString; "
                            "try { f.call({}, '<a/>', 'x'); 'no' } catch (e) { 'refused' }"),
              "refused");
}

TEST(XmlDomTest, DeepNestingIsRefusedWithoutRecursingIntoIt) {
    host::CapturingSystemLog log;
    JSTestContext js;
    js.eval(kPrelude);
    // Passes the text through a global variable. JavaScriptCore keeps what it needs of both
    // strings, so the references created here are released at once.
    auto setXml = [&](const std::string& xml) {
        JSStringRef s = JSStringCreateWithUTF8CString(xml.c_str());
        JSStringRef name = JSStringCreateWithUTF8CString("xml");
        JSObjectSetProperty(js.ctx(), JSContextGetGlobalObject(js.ctx()), name,
                            JSValueMakeString(js.ctx(), s), kJSPropertyAttributeNone, nullptr);
        JSStringRelease(s);
        JSStringRelease(name);
    };
    // Exactly at the limit is still accepted. The loop starts at 1 for the root and adds one for
    // each first child, so it ends at kMaxDepth.
    setXml(nested(JSXmlDocument::kMaxDepth));
    EXPECT_EQ(js.evalNumber("var n = parse(xml).childNodes[0], d = 1; "
                            "while (n.childNodes.length) { n = n.childNodes[0]; ++d; } d"),
              JSXmlDocument::kMaxDepth);
    EXPECT_FALSE(log.contains("nesting deeper"));
    // Besides plain deep nesting, four inputs hide </e> in a comment, a CDATA section, a
    // processing instruction or an attribute value after each opening tag. A count that took those
    // for closing tags would stay near 1 while the parser went 1000 deep. The last input is a long
    // run of opening brackets.
    for (const std::string& xml :
         {nested(JSXmlDocument::kMaxDepth + 1), nested(200000), nested(1000, "<!-- </e> -->"),
          nested(1000, "<![CDATA[</e>]]>"), nested(1000, "<?p </e> ?>"), nested(1000, "<f a='</e>'/>"),
          std::string(300000, '<') + "e>"}) {
        // Cleared for each input, so that the message of the one before cannot satisfy the check.
        log.clear();
        setXml(xml);
        EXPECT_EQ(js.evalNumber("parse(xml).childNodes.length"), 0) << xml.substr(0, 40);
        EXPECT_TRUE(log.contains("JSXmlDocument::parse error:nesting deeper than 256")) << xml.substr(0, 40);
    }
}

TEST(XmlDomTest, DocumentsWithTooManyNodesAreRefusedWhole) {
    host::CapturingSystemLog log;
    JSTestContext js;
    js.eval(kPrelude);
    const size_t limit = JSXmlDocument::kMaxItems;
    // The root counts as one: exactly at the limit, then one attribute past it.
    EXPECT_EQ(js.evalString("parse('<r>' + '<a/>'.repeat(" + std::to_string(limit - 1) +
                            ") + '</r>').childNodes[0].nodeName"),
              "r");
    EXPECT_FALSE(log.contains("nodes and attributes"));
    // The root, limit - 2 plain children and the last child reach the limit, and its two
    // attributes go over it. The result has no children at all, so nothing of the part that would
    // fit is kept.
    EXPECT_EQ(js.evalNumber("parse('<r>' + '<a/>'.repeat(" + std::to_string(limit - 2) +
                            ") + '<a b=\"1\" c=\"2\"/></r>').childNodes.length"),
              0);
    EXPECT_TRUE(log.contains("JSXmlDocument::parse error:more than 1048576 nodes and attributes"));
}

TEST(XmlDomTest, AWideChildListSurvivesCollectionsWhileItIsWrapped) {
    // Wrappers go straight into the protected array, so collections while the list is wrapped
    // lose none of them.
    JSTestContext js;
    js.eval(kPrelude);
    // Visits each of the 100000 wrappers and counts those that are of the wrong class or name, so
    // one lost in the middle of the list is noticed too.
    EXPECT_EQ(js.evalString(
                  "var r = parse('<r>' + '<a n=\"1\"/>'.repeat(100000) + '</r>').childNodes[0]; "
                  "var c = r.childNodes, bad = 0; for (var i = 0; i < c.length; i++) "
                  "if (!(c[i] instanceof _XmlNode) || c[i].nodeName !== 'a') ++bad; c.length + ':' + bad"),
              "100000:0");
    // r is a global variable and keeps its tree alive through this collection. The last child is
    // then asked for its attributes for the first time.
    js.gc();
    EXPECT_EQ(js.evalString("r.childNodes[99999].attributes[0].nodeValue"), "1");
}

// The depth check relies on this count, so it may be too high but not too low. A self-closing tag
// adds nothing, and a > inside quotes does not end a tag. Surplus closing tags do not take the
// count below zero: in <a></></></><b><c> it goes 1, 0, 0, 0, 1, 2 and the result is 2. A tag that
// never ends still counts as open.
TEST(XmlDomTest, NestingDepthNeverCountsLessThanTheParserOpens) {
    const struct {
        const char* xml;
        int depth;
    } cases[] = {
        {"", 0},
        {"<a/>", 0},
        {"<a></a>", 1},
        {"<a><b x='>' y=\"/>\"></b></a>", 2},
        {"<a><!-- <b> --></a>", 1},
        {"<a><!DOCTYPE x [<!ELEMENT y ANY>]><b/></a>", 1},
        {"<a></></></><b><c>", 2},
        {"<a b='unterminated", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JSXmlDocument::nestingDepth(c.xml), c.depth) << c.xml;
}

TEST(XmlDomTest, GetResultReturnsTheParsersDocument) {
    JSTestContext js;
    js.eval(kPrelude);
    EXPECT_TRUE(js.evalBool("new _DOMParser().getResult() === null"));
    // Both calls return the very object that parseFromString returned, not a new wrapper for the
    // same document.
    EXPECT_TRUE(js.evalBool("var p = new _DOMParser(); var d = p.parseFromString('<a/>', 'x'); "
                            "p.getResult() === d && p.getResult() === d"));
    // A second parse replaces the parser's result, while the first document stays whole for a
    // script that still holds it.
    EXPECT_TRUE(js.evalBool("var e = p.parseFromString('<b/>', 'x'); "
                            "e !== d && p.getResult() === e && d.childNodes[0].nodeName === 'a'"));
}

TEST(XmlDomTest, NodesOutliveTheirParserAndDocumentAndAllAreCollected) {
    // The survey is shared by the whole process, so its state is saved here and put back at the
    // end of the test.
    JCMemorySurvey* survey = JCMemorySurvey::getInstance();
    const bool wasEnabled = survey->isEnabled();
    survey->setEnable(true);
    orva::test::TempDir dir;
    // Reads one class's count from the report, or 0 if the class is not listed. It finds the class
    // between its separators, so a longer class name does not match, then goes back to the nearest
    // "count=", whose 6 characters it skips. From "count=7", a tab and ",class=XmlNode" it takes
    // the 7.
    auto count = [&](const char* name) {
        const std::string report = survey->printAll(dir.path());
        const std::string key = std::string("\t,class=") + name + "\t";
        const size_t at = report.find(key);
        if (at == std::string::npos) return 0;
        const size_t start = report.rfind("count=", at);
        return std::stoi(report.substr(start + 6, at - start - 6));
    };
    // Objects of earlier tests may still be counted, so everything below is compared with these
    // starting values.
    const int nodesBefore = count("XmlNode"), attrsBefore = count("XmlAttr"),
              parsersBefore = count("DOMParser");
    {
        // The context has a scope of its own because its end is part of the test: nodes still held
        // at that point must be freed as well.
        JSTestContext js;
        js.eval(kPrelude);
        // A kept grandchild, its attribute and an untouched subtree; everything else let go.
        js.eval("var keep = (function () { var p = new _DOMParser(); "
                "var d = p.parseFromString('<r><c k=\"v\"><g>deep</g></c><u><v/></u></r>', 'x'); "
                "var c = d.childNodes[0].childNodes[0]; return { c: c, a: c.attributes[0] }; })();");
        EXPECT_EQ(count("DOMParser"), parsersBefore + 1);
        // The script never asked for g, its text or v, yet they are counted, so the count follows
        // the parsed nodes and not the ones script has touched.
        EXPECT_EQ(count("XmlNode"), nodesBefore + 7); // document, r, c, g, its text, u, v
        EXPECT_EQ(count("XmlAttr"), attrsBefore + 1);
        // Several rounds, because an object freed in one collection may have held others that only
        // a later one can free.
        for (int i = 0; i < 3; ++i)
            js.gc();
        EXPECT_EQ(count("DOMParser"), parsersBefore);
        // The parser is gone by now, yet the kept node and attribute still answer, and g is
        // reached for the first time. The pieces are c, k, v and deep.
        EXPECT_EQ(js.evalString("keep.c.nodeName + keep.a.nodeName + keep.a.nodeValue + "
                                "keep.c.childNodes[0].textContent"),
                  "ckvdeep");
        js.eval("keep = null;");
        for (int i = 0; i < 3; ++i)
            js.gc();
        EXPECT_EQ(count("XmlNode"), nodesBefore);
        EXPECT_EQ(count("XmlAttr"), attrsBefore);
        // A document still held when the context ends.
        js.eval("var held = parse('<a b=\"c\"><d/></a>'); held.childNodes[0].attributes;");
    }
    // Checked after the context has ended: the document still held by a global variable was freed
    // with it.
    EXPECT_EQ(count("XmlNode"), nodesBefore);
    EXPECT_EQ(count("XmlAttr"), attrsBefore);
    EXPECT_EQ(count("DOMParser"), parsersBefore);
    survey->setEnable(wasEnabled);
}

TEST(XmlDomTest, SrcLoadsThroughTheResourceLayerAndCallsOnloadOrOnerror) {
    EngineHost::Options o;
    // The prelude is part of the game, so dump() is there for the scripts that are run later.
    o.files = {{"game/index.js", std::string(kPrelude) + "console.log('ready');"},
               {"game/a.xml", "<?xml version=\"1.0\"?><r k=\"v\"><c>t</c></r>"},
               {"game/empty.xml", ""}};
    EngineHost host(o);
    ASSERT_TRUE(host.runUntilLogged("ready"));
    const std::string dir = host.package().file("game/");
    // The handler logs whether this is the parser, whether getResult() returns the same document
    // twice, then the dumped tree and src. One line therefore covers all of them.
    host.runtime().runJS("var p = new _DOMParser(); p.onload = function () { "
                         "var d = p.getResult(); console.log('loaded ' + (this === p) + ' ' + "
                         "(d === p.getResult()) + ' ' + dump(d.childNodes[0]) + ' ' + p.src); }; "
                         "p.onerror = function (code) { console.log('failed ' + code); }; p.src = '" +
                         dir + "a.xml';");
    ASSERT_TRUE(host.runUntilLogged("loaded "));
    EXPECT_TRUE(host.log().contains("loaded true true r=[k:v](c=t(#cdata-section=t)) " + dir + "a.xml"));
    EXPECT_TRUE(host.log().contains("download xml file seccuss! " + dir + "a.xml"));
    EXPECT_FALSE(host.log().contains("failed"));

    // Ready without bytes, and a file that is not there.
    const struct {
        const char* file;
        const char* expected;
    } failures[] = {{"empty.xml", "failed -1"}, {"missing.xml", "failed "}};
    for (const auto& f : failures) {
        // Cleared so that a "failed" line from the previous file cannot end the wait early.
        host.log().clear();
        host.runtime().runJS("var q = new _DOMParser(); q.onerror = function (code) { "
                             "console.log('failed ' + code + ' ' + (this === q) + ' ' + q.src); }; "
                             "q.onload = function () { console.log('unexpected load'); }; q.src = '" +
                             dir + f.file + "';");
        ASSERT_TRUE(host.runUntilLogged(f.expected)) << f.file;
        EXPECT_TRUE(host.log().contains(std::string(" true ") + dir + f.file)) << f.file;
        EXPECT_FALSE(host.log().contains("unexpected load"));
        if (std::string(f.file) == "missing.xml") {
            EXPECT_FALSE(host.log().contains("failed -1"));
        }
    }
    // Handlers that are not functions are skipped.
    host.log().clear();
    // The value 5 is stored and read back unchanged, and must be passed over when the file has
    // loaded.
    host.runtime().runJS("var s = new _DOMParser(); s.onload = 5; s.src = '" + dir +
                         "a.xml'; console.log('set ' + s.onload);");
    ASSERT_TRUE(host.runUntilLogged("set 5"));
    // The load ends after the script has returned, so these frames give the engine time to reach
    // the handler that is not a function.
    host.runFrames(5);
}

// There is no engine here, and no frames are driven between the two scripts, so onerror has run by
// the time the second one reads the codes. The src and the handler stay readable after the
// failure.
TEST(XmlDomTest, SrcWithoutAResourceLayerAnswersOnerror) {
    JSTestContext js;
    js.eval("var codes = []; var p = new _DOMParser(); p.onerror = function (c) { codes.push(c); }; "
            "p.src = 'a.xml';");
    EXPECT_EQ(js.evalString("codes.join() + ' ' + p.src + ' ' + (typeof p.onerror)"), "-1 a.xml function");
}
