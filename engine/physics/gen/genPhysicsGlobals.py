#!/usr/bin/env python3
"""Writes the physics script globals from physicsClasses.txt.

Usage: genPhysicsGlobals.py [OUTPUT_DIR [CLASS_LIST]]
  (defaults: engine/physics/generated beside this folder, and physicsClasses.txt here)

Reads the class list with each member's Bullet signature, derives every global's name and
script signature, checks the totals the list must come to (functions, kinds, signatures and
their first users, per-class counts), and writes:
  JCPhysicsTypes.h / .cpp        the type tags handles carry, their parents, casts and deleters
  JCPhysicsGlobals<N>.cpp        the native functions, split for the build
  JCPhysicsGlobalsExport.cpp     the registration table, in registration order
The output is committed; a test regenerates it and compares.
"""

import os
import re
import sys
from collections import OrderedDict

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "physicsClasses.txt")
PARTS = 6  # translation units for the functions

SCALARS = {"btScalar": "double", "int": "long", "bool": "bool"}


class GenError(Exception):
    pass


def fail(msg):
    raise GenError(msg)


class Param:
    """One Bullet parameter: kind is scalar | int | bool | ref | ptr | opaque | value | f32x16."""

    def __init__(self, text, types):
        t = text.strip()
        self.text = t
        self.nullable = t.endswith("?")
        if self.nullable:
            t = t[:-1]
        if t in ("btScalar", "float"):
            self.kind, self.sig = "scalar", "double"
        elif t == "int":
            self.kind, self.sig = "int", "long"
        elif t == "bool":
            self.kind, self.sig = "bool", "bool"
        elif t == "void*":
            self.kind, self.sig = "opaque", "long"
        elif t == "value":
            self.kind, self.sig = "value", "value"
        elif t == "f32x16":
            self.kind, self.sig = "f32x16", "double*"
        else:
            m = re.fullmatch(r"(const\s+)?([A-Za-z_][A-Za-z0-9_]*)\s*([&*])", t)
            if not m:
                fail("unknown parameter type: " + text)
            self.tag = m.group(2)
            if self.tag not in types:
                fail("unknown class in parameter: " + text)
            self.kind = "ref" if m.group(3) == "&" else "ptr"
            self.sig = "long"


class Result:
    """void | scalar | int | bool | value (by-value class: a result static) | ref | ptr | opaque."""

    def __init__(self, text, types):
        t = text.strip()
        self.text = t
        if t == "void":
            self.kind, self.sig = "void", "void"
        elif t in ("btScalar", "float"):
            self.kind, self.sig = "scalar", "double"
        elif t == "int":
            self.kind, self.sig = "int", "long"
        elif t == "bool":
            self.kind, self.sig = "bool", "bool"
        elif t == "void*":
            self.kind, self.sig = "opaque", "long"
        else:
            m = re.fullmatch(r"([A-Za-z_][A-Za-z0-9_]*)\s*([&*]?)", t)
            if not m or m.group(1) not in types:
                fail("unknown result type: " + text)
            self.tag = m.group(1)
            self.kind = {"": "static", "&": "ref", "*": "ptr"}[m.group(2)]
            self.sig = "long"


class Member:
    def __init__(self, kind, cls, line, opts):
        self.kind = kind  # ctor | dtor | method | getter | setter | enum | free
        self.cls = cls
        self.line = line
        self.opts = opts
        self.params = []
        self.result = None
        self.extra = False

    def signature(self):
        args = []
        if self.kind not in ("ctor", "enum", "free"):
            args.append("long")
        args += [p.sig for p in self.params]
        return "%s(%s)" % (self.result.sig if self.result else "void", ",".join(args))


def parse_opts(text):
    opts = OrderedDict()
    for part in text.split("|"):
        part = part.strip()
        if not part:
            continue
        if "=" in part:
            k, v = part.split("=", 1)
            opts[k.strip()] = v.strip()
        else:
            opts[part] = True
    return opts


def split_params(text):
    text = text.strip()
    if not text:
        return []
    return [p.strip() for p in text.split(",")]


def cpp_of(text):
    return text.replace("const_", "const ")


class Model:
    def __init__(self):
        self.types = OrderedDict()  # tag -> dict(cpp, parent, prefix)
        self.classes = []  # (prefix, count, tag, member lines)
        self.lists = {}
        self.enums = []
        self.frees = []
        self.expect = {"sigs": []}

    def parse(self, path):
        lines = open(path).read().split("\n")
        cur_list = None
        cur_class = None
        for raw in lines:
            line = raw.rstrip()
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            words = line.split()
            head = words[0]
            if head == "list":
                cur_list = words[1]
                self.lists[cur_list] = []
                cur_class = None
                continue
            if head == "end":
                cur_list = None
                continue
            if cur_list is not None:
                self.lists[cur_list].append(line.strip())
                continue
            if head == "class":
                m = re.fullmatch(
                    r"class\s+(\w+)\s+(\d+)\s+(\S+)(?:\s*:\s*(\w+))?(?:\s+tag=(\w+))?\s*", line)
                if not m:
                    fail("bad class line: " + line)
                prefix, count, cpp, parent, tag = m.groups()
                tag = tag or prefix
                self.types[tag] = {"cpp": cpp_of(cpp), "parent": parent, "prefix": prefix}
                cur_class = {"prefix": prefix, "count": int(count), "tag": tag, "lines": []}
                self.classes.append(cur_class)
                continue
            if head == "type":
                m = re.fullmatch(r"type\s+(\w+)\s+(\S+)(?:\s*:\s*(\w+))?\s*", line)
                if not m:
                    fail("bad type line: " + line)
                tag, cpp, parent = m.groups()
                self.types[tag] = {"cpp": cpp_of(cpp), "parent": parent, "prefix": None}
                cur_class = None
                continue
            if head == "enum":
                self.enums.append((words[1], words[2], int(words[3])))
                cur_class = None
                continue
            if head == "free":
                self.frees.append(line)
                cur_class = None
                continue
            if head == "total":
                self.expect["total"] = int(words[1])
                continue
            if head == "kinds":
                self.expect["kinds"] = {k: int(v) for k, v in (w.split("=") for w in words[1:])}
                continue
            if head == "sig":
                self.expect["sigs"].append((words[1], int(words[2]), words[3]))
                continue
            if cur_class is None:
                fail("member outside a class: " + line)
            cur_class["lines"].append(line.strip())
        for tag, info in self.types.items():
            if info["parent"] and info["parent"] not in self.types:
                fail("unknown parent %s of %s" % (info["parent"], tag))
        # Class names in parameters may be written by prefix or by tag.
        self.by_name = dict(self.types)
        for tag, info in self.types.items():
            if info["prefix"]:
                self.by_name[info["prefix"]] = info | {"tag": tag}
        for tag in self.types:
            self.by_name[tag] = self.types[tag] | {"tag": tag}

    def tag_of(self, name):
        return self.by_name[name]["tag"]

    def is_a(self, tag, base):
        while tag:
            if tag == base:
                return True
            tag = self.types[tag]["parent"]
        return False

    def expand(self, lines, depth=0):
        out = []
        for line in lines:
            words = line.split()
            if words[0] == "use":
                if words[1] not in self.lists:
                    fail("unknown list " + words[1])
                out += self.expand(self.lists[words[1]], depth + 1)
            else:
                out.append(line)
        return out

    def build(self):
        self.functions = []
        for cls in self.classes:
            own = []
            for line in self.expand(cls["lines"]):
                extra = line.startswith("x ")
                if extra:
                    line = line[2:].strip()
                body, _, opttext = line.partition("|")
                opts = parse_opts(opttext)
                body = body.strip()
                made = self.member(cls, body, opts)
                for f in made:
                    f.extra = extra
                own += made
            counted = [f for f in own if not f.extra]
            if len(counted) != cls["count"]:
                fail("%s has %d functions, the list says %d" % (cls["prefix"], len(counted), cls["count"]))
            self.functions += own
        for group, value, number in self.enums:
            f = Member("enum", None, None, {})
            f.name = "enum_%s_%s" % (group, value)
            f.value = number
            f.result = Result("int", self.by_name)
            self.functions.append(f)
        for line in self.frees:
            body, _, opttext = line.partition("|")
            m = re.fullmatch(r"free\s+(\w+)\s*\((.*)\)\s*", body.strip())
            f = Member("free", None, None, parse_opts(opttext))
            f.name = m.group(1)
            f.params = [Param(p, self.by_name) for p in split_params(m.group(2))]
            f.result = Result("void", self.by_name)
            self.functions.append(f)

    def member(self, cls, body, opts):
        prefix = cls["prefix"]
        words = body.split(None, 1)
        kind = words[0]
        if kind == "new":
            m = re.fullmatch(r"new\s*\((.*)\)", body)
            f = Member("ctor", cls, body, opts)
            f.params = [Param(p, self.by_name) for p in split_params(m.group(1))]
            f.name = "%s_%s_%d" % (prefix, prefix, len(f.params))
            f.result = Result(cls["tag"] + "*", self.by_name)
            return [f]
        if kind == "del":
            f = Member("dtor", cls, body, opts)
            f.name = "%s___destroy___0" % prefix
            f.result = Result("void", self.by_name)
            return [f]
        if kind == "m":
            m = re.fullmatch(r"m\s+(\w+?)_(\d+)\s+(.+?)\s*\((.*)\)", body)
            if not m:
                fail("bad method line: " + body)
            name, n, result, params = m.groups()
            f = Member("method", cls, body, opts)
            f.member = name
            f.params = [Param(p, self.by_name) for p in split_params(params)]
            if len(f.params) != int(n):
                fail("%s_%s_%s takes %d arguments" % (prefix, name, n, len(f.params)))
            f.name = "%s_%s_%s" % (prefix, name, n)
            f.result = Result(result, self.by_name)
            return [f]
        if kind == "f":
            m = re.fullmatch(r"f\s+(\w+)\s+(\S+)", body)
            if not m:
                fail("bad field line: " + body)
            field, ftype = m.groups()
            get = Member("getter", cls, body, opts)
            get.member = field
            get.name = "%s_get_%s_0" % (prefix, field)
            put = Member("setter", cls, body, opts)
            put.member = field
            put.name = "%s_set_%s_1" % (prefix, field)
            put.result = Result("void", self.by_name)
            if ftype == "int>bool":
                get.ftype = put.ftype = "intbool"
                get.result = Result("bool", self.by_name)
                put.params = [Param("bool", self.by_name)]
            elif ftype in SCALARS or ftype == "void*":
                get.ftype = put.ftype = {"btScalar": "scalar", "int": "int", "bool": "bool", "void*": "opaque"}[ftype]
                get.result = Result(ftype, self.by_name)
                put.params = [Param(ftype, self.by_name)]
            elif ftype.endswith("*?") or ftype.endswith("*"):
                tag = ftype.rstrip("?").rstrip("*")
                get.ftype = put.ftype = "ptr"
                get.result = Result(tag + "*", self.by_name)
                put.params = [Param(tag + "*?", self.by_name)]
            else:
                get.ftype = put.ftype = "value"
                get.result = Result(ftype + "&", self.by_name)
                put.params = [Param("const " + ftype + "&", self.by_name)]
            return [get, put]
        fail("unknown member line: " + body)

    def check(self):
        counted = [f for f in self.functions if not f.extra]
        names = [f.name for f in self.functions]
        dup = {n for n in names if names.count(n) > 1}
        if dup:
            fail("names used twice: %s" % sorted(dup))
        if len(counted) != self.expect["total"]:
            fail("%d functions, the list must come to %d" % (len(counted), self.expect["total"]))
        kinds = {"constructor": "ctor", "destructor": "dtor", "getter": "getter", "setter": "setter",
                 "method": "method", "enum": "enum", "free": "free"}
        for word, kind in kinds.items():
            n = sum(1 for f in counted if f.kind == kind)
            if n != self.expect["kinds"][word]:
                fail("%d %s functions, the list must come to %d" % (n, word, self.expect["kinds"][word]))
        seen = OrderedDict()
        for f in counted:
            sig = f.signature()
            if sig not in seen:
                seen[sig] = [0, f.name]
            seen[sig][0] += 1
        want = OrderedDict((s, (n, first)) for s, n, first in self.expect["sigs"])
        if len(want) != 52:
            fail("the signature table has %d rows, not 52" % len(want))
        errors = []
        for sig, (n, first) in want.items():
            got = seen.get(sig)
            if not got:
                errors.append("signature %s unused (want %d, first %s)" % (sig, n, first))
            elif got[0] != n or got[1] != first:
                errors.append("signature %s: %d functions first %s, want %d first %s" % (sig, got[0], got[1], n, first))
        for sig in seen:
            if sig not in want:
                errors.append("signature %s not in the table (first %s)" % (sig, seen[sig][1]))
        if errors:
            fail("\n".join(errors))


# ---- C++ output ----

CPP_SIG = {"long": "int64_t", "double": "double", "bool": "bool", "value": "JSValueRef",
           "double*": "JSBufferArg", "void": "void"}


def native_decl(f):
    args = []
    if f.kind not in ("ctor", "enum", "free"):
        args.append("int64_t h")
    for i, p in enumerate(f.params):
        args.append("%s p%d" % (CPP_SIG[p.sig], i))
    return "%s %s(%s)" % (CPP_SIG[f.result.sig], f.name, ", ".join(args))


def fail_value(f):
    return {"void": "", "long": " 0", "double": " 0", "bool": " false"}[f.result.sig]


class Writer:
    def __init__(self, model):
        self.m = model

    def cpp(self, tag):
        return self.m.by_name[tag]["cpp"]

    def convert(self, f, lines):
        """Converted arguments a0..; returns the call argument list."""
        call = []
        ret = "return%s;" % fail_value(f)
        for i, p in enumerate(f.params):
            a = "a%d" % i
            if p.kind == "scalar":
                lines.append("    const btScalar %s = btScalar(p%d);" % (a, i))
                call.append(a)
            elif p.kind == "int":
                lines.append("    const int %s = ph::toInt(p%d);" % (a, i))
                call.append(a)
            elif p.kind == "bool":
                lines.append("    const bool %s = p%d;" % (a, i))
                call.append(a)
            elif p.kind in ("opaque", "value", "f32x16"):
                lines.append("    const auto %s = p%d;" % (a, i))
                call.append(a)
            elif p.kind == "ref":
                lines.append("    auto* %s = ph::get<%s>(p%d);" % (a, self.cpp(p.tag), i))
                lines.append("    if (!%s) { ph::refused(kName); %s }" % (a, ret))
                call.append("*" + a)
            elif p.kind == "ptr":
                lines.append("    %s* %s = nullptr;" % (self.cpp(p.tag), a))
                if p.nullable:
                    lines.append("    if (p%d && !(%s = ph::get<%s>(p%d))) { ph::refused(kName); %s }"
                                 % (i, a, self.cpp(p.tag), i, ret))
                else:
                    lines.append("    if (!(%s = ph::get<%s>(p%d))) { ph::refused(kName); %s }"
                                 % (a, self.cpp(p.tag), i, ret))
                call.append(a)
        return call

    def function(self, f):
        lines = [native_decl(f) + " {"]
        ret = "return%s;" % fail_value(f)
        if f.kind == "enum":
            lines.append("    return %d;" % f.value)
            lines.append("}")
            return lines
        lines.append('    [[maybe_unused]] static constexpr const char* kName = "%s";' % f.name)
        cls_cpp = self.cpp(f.cls["tag"]) if f.cls else None
        via = f.opts.get("via")
        if f.kind == "dtor":
            if via:
                lines.append("    %s(h);" % via)
            else:
                lines.append("    ph::destroy<%s>(h, kName);" % cls_cpp)
            lines.append("}")
            return lines
        selfed = f.kind in ("method", "getter", "setter") and "noself" not in f.opts
        if selfed:
            lines.append("    auto* s = ph::get<%s>(h);" % cls_cpp)
            lines.append("    if (!s) { ph::refused(kName); %s }" % ret)
        call = self.convert(f, lines)
        if "check" in f.opts:
            lines.append("    if (!(%s)) { ph::refused(kName); %s }" % (f.opts["check"], ret))
        if via:
            args = ([] if f.kind in ("ctor", "free") else ["h"]) + (["s"] if selfed else []) + \
                ["a%d" % i for i in range(len(f.params))]
            lines.append("    %s%s(%s);" % ("" if f.result.sig == "void" else "return ", via, ", ".join(args)))
            lines.append("}")
            return lines
        if f.kind == "ctor":
            extra = [f.opts["pass"]] if "pass" in f.opts else []
            lines.append("    return ph::own(new %s(%s));" % (cls_cpp, ", ".join(call + extra)))
            lines.append("}")
            return lines
        if f.kind == "getter":
            expr = "s->%s" % f.member
            if f.ftype == "scalar":
                lines.append("    return double(%s);" % expr)
            elif f.ftype in ("int",):
                lines.append("    return int64_t(%s);" % expr)
            elif f.ftype == "bool":
                lines.append("    return %s;" % expr)
            elif f.ftype == "intbool":
                lines.append("    return %s != 0;" % expr)
            elif f.ftype == "ptr":
                lines.append("    return ph::find(%s);" % expr)
            elif f.ftype == "value":
                lines.append("    return ph::member(h, &%s);" % expr)
            else:
                fail("no getter for " + f.name)
            lines.append("}")
            return lines
        if f.kind == "setter":
            expr = "s->%s" % f.member
            if f.ftype == "intbool":
                lines.append("    %s = a0 ? 1 : 0;" % expr)
            elif f.ftype in ("scalar", "int", "bool", "ptr"):
                lines.append("    %s = a0;" % expr)
            elif f.ftype == "value":
                lines.append("    %s = *a0;" % expr)
            else:
                fail("no setter for " + f.name)
            lines.append("}")
            return lines
        # a method
        extra = [f.opts["pass"]] if "pass" in f.opts else []
        expr = f.opts.get("call") or "s->%s(%s)" % (f.member, ", ".join(call + extra))
        r = f.result
        if r.kind == "void":
            lines.append("    %s;" % expr)
        elif r.kind == "scalar":
            lines.append("    return double(%s);" % expr)
        elif r.kind == "int":
            lines.append("    return int64_t(%s);" % expr)
        elif r.kind == "bool":
            lines.append("    return %s;" % expr)
        elif r.kind == "static":
            lines.append("    static %s s_result;" % self.cpp(r.tag))
            lines.append("    s_result = %s;" % expr)
            lines.append("    return ph::resultStatic(&s_result);")
        elif r.kind == "ref":
            if f.opts.get("ret") == "self":
                lines.append("    %s;" % expr)
                lines.append("    return h;")
            else:
                lines.append("    return ph::member(h, &%s);" % expr)
        elif r.kind == "ptr":
            lines.append("    return ph::find(%s);" % expr)
        else:
            fail("no result form for " + f.name)
        lines.append("}")
        return lines

    def write(self, outdir):
        os.makedirs(outdir, exist_ok=True)
        files = {}
        tags = list(self.m.types.keys())
        banner = "// Generated by engine/physics/gen/genPhysicsGlobals.py from physicsClasses.txt; do not edit.\n"

        h = [banner, "// The type tags that physics handles carry, with their parents and the C++ types.",
             "#pragma once", "", "#include \"physics/JCPhysicsBullet.h\"", "", "#include <cstdint>", "",
             "namespace orva {", "", "enum class PhysType : uint8_t {", "    None = 0,"]
        for t in tags:
            h.append("    %s," % t)
        h += ["    Count", "};", "",
              "struct PhysTypeInfo {", "    const char* m_sName;", "    PhysType m_eParent;",
              "    void (*m_pDelete)(void*);", "};", "",
              "const PhysTypeInfo& physTypeInfo(PhysType type);",
              "// The pointer to the `to` part of an object whose exact type is `from`; null when a `from`",
              "// is no `to`.",
              "void* physUpcast(void* object, PhysType from, PhysType to);",
              "bool physIsA(PhysType from, PhysType to);", "",
              "namespace ph {", "template <class T> struct TypeOf;"]
        for t in tags:
            cpp = self.m.types[t]["cpp"]
            if cpp == "void":
                continue
            h.append("template <> struct TypeOf<%s> {" % cpp)
            h.append("    static constexpr PhysType value = PhysType::%s;" % t)
            h.append("};")
        h += ["} // namespace ph", "", "} // namespace orva", ""]
        files["JCPhysicsTypes.h"] = "\n".join(h)

        c = [banner, "#include \"physics/generated/JCPhysicsTypes.h\"", "", "namespace orva {", "",
             "namespace {", "",
             "template <class T> void deleteAs(void* object) {", "    delete static_cast<T*>(object);", "}",
             "template <class From, class To> void* upcastAs(void* object) {",
             "    return static_cast<To*>(static_cast<From*>(object));", "}", "",
             "using Upcast = void* (*)(void*);",
             "constexpr int kCount = int(PhysType::Count);", "",
             "const PhysTypeInfo kInfo[kCount] = {", "    {\"none\", PhysType::None, nullptr},"]
        for t in tags:
            info = self.m.types[t]
            parent = "PhysType::" + info["parent"] if info["parent"] else "PhysType::None"
            deleter = "nullptr" if info["cpp"] == "void" else "&deleteAs<%s>" % info["cpp"]
            c.append("    {\"%s\", %s, %s}," % (t, parent, deleter))
        c += ["};", "", "struct UpcastTable {", "    Upcast m_aCast[kCount][kCount] = {};", "    UpcastTable() {"]
        for t in tags:
            cpp = self.m.types[t]["cpp"]
            if cpp == "void":
                continue
            base = t
            while base:
                c.append("        m_aCast[int(PhysType::%s)][int(PhysType::%s)] = &upcastAs<%s, %s>;"
                         % (t, base, cpp, self.m.types[base]["cpp"]))
                base = self.m.types[base]["parent"]
        c += ["    }", "};", "", "const UpcastTable& upcasts() {", "    static const UpcastTable s_table;",
              "    return s_table;", "}", "", "} // namespace", "",
              "const PhysTypeInfo& physTypeInfo(PhysType type) {",
              "    const int i = int(type);", "    return kInfo[i > 0 && i < kCount ? i : 0];", "}", "",
              "void* physUpcast(void* object, PhysType from, PhysType to) {",
              "    const int f = int(from), t = int(to);",
              "    if (!object || f <= 0 || f >= kCount || t <= 0 || t >= kCount) return nullptr;",
              "    Upcast cast = upcasts().m_aCast[f][t];", "    return cast ? cast(object) : nullptr;", "}", "",
              "bool physIsA(PhysType from, PhysType to) {",
              "    const int f = int(from), t = int(to);",
              "    return f > 0 && f < kCount && t > 0 && t < kCount && upcasts().m_aCast[f][t] != nullptr;",
              "}", "", "} // namespace orva", ""]
        files["JCPhysicsTypes.cpp"] = "\n".join(c)

        funcs = self.m.functions
        per = (len(funcs) + PARTS - 1) // PARTS
        decls = [banner, "// The native functions behind the physics script globals.", "#pragma once", "",
                 "#include \"core/bindings/JSCUtil.h\"", "", "#include <JavaScriptCore/JavaScript.h>", "",
                 "#include <cstdint>", "", "namespace orva::physics_globals {", ""]
        for f in funcs:
            decls.append(native_decl(f) + ";")
        decls += ["", "} // namespace orva::physics_globals", ""]
        files["JCPhysicsGlobals.h"] = "\n".join(decls)
        for part in range(PARTS):
            chunk = funcs[part * per:(part + 1) * per]
            out = [banner, "#include \"physics/generated/JCPhysicsGlobals.h\"", "",
                   "#include \"physics/JCPhysicsBinding.h\"", "", "namespace orva::physics_globals {", ""]
            for f in chunk:
                out += self.function(f)
                out.append("")
            out += ["} // namespace orva::physics_globals", ""]
            files["JCPhysicsGlobals%d.cpp" % (part + 1)] = "\n".join(out)

        reg = [banner, "#include \"physics/JCPhysicsExport.h\"", "",
               "#include \"core/bindings/JSCGlobal.h\"", "#include \"physics/generated/JCPhysicsGlobals.h\"", "",
               "namespace orva {", "",
               "size_t physicsGlobalCount() {", "    return %d;" % len(funcs), "}", "",
               "void registerPhysicsGlobals(JSCGlobal* globals) {", "    using namespace physics_globals;"]
        for f in funcs:
            reg.append("    globals->addFunction(\"%s\", &%s);" % (f.name, f.name))
        reg += ["}", "", "} // namespace orva", ""]
        files["JCPhysicsGlobalsExport.cpp"] = "\n".join(reg)

        names = [banner.replace("// ", "# ", 1).rstrip("\n"),
                 "# Every physics global in registration order with its script signature."]
        for f in funcs:
            names.append("%s %s%s" % (f.name, f.signature(), " +" if f.extra else ""))
        files["physicsGlobals.txt"] = "\n".join(names) + "\n"

        for name, text in files.items():
            with open(os.path.join(outdir, name), "w") as fh:
                fh.write(text)
        return sorted(files)


def main(argv):
    outdir = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(HERE), "generated")
    source = argv[2] if len(argv) > 2 else SOURCE
    model = Model()
    try:
        model.parse(source)
        model.build()
        model.check()
    except GenError as e:
        sys.stderr.write("genPhysicsGlobals: %s\n" % e)
        return 1
    written = Writer(model).write(outdir)
    counted = sum(1 for f in model.functions if not f.extra)
    print("genPhysicsGlobals: %d globals (%d engine additions) in %d files" %
          (counted, len(model.functions) - counted, len(written)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
