// A one-pass reader over a reply's JSON bytes, for replies with long lists: the caller reads the members it
// wants straight into its records, with no tree of values in between. It takes and refuses exactly the texts
// JsonSafe::Parse takes and refuses (comments, trailing commas, at most JsonSafe::kMaxDepth levels, text
// after the first value ignored), and its scalars convert as JsonSafe's readers convert jsoncpp's values.
//
// An object's member that occurs twice counts once, with its last value (as in a parsed tree): readers keep
// each key's value in a Scalar slot, or rebuild a record, on every occurrence, and use the slots at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "JsonSafe.h"

namespace JsonPass {

enum class Kind : uint8_t { kAbsent, kNull, kBool, kInt, kUInt, kReal, kString, kArray, kObject };

// A value as read. A string keeps its bytes between the quotes (`escaped` when they hold a backslash) and
// is decoded only when used.
struct Scalar {
    Kind kind = Kind::kAbsent;
    bool escaped = false;
    bool b = false;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::string_view raw;
};

// Conversions, as JsonSafe's readers of the same name: true and `out` written only when the value converts.
bool ReadUInt(const Scalar& v, uint32_t& out);
bool ReadInt(const Scalar& v, int32_t& out);
bool ReadBool(const Scalar& v, bool& out);
bool ReadString(const Scalar& v, std::string& out);
bool ReadDecoded(const Scalar& v, size_t size, std::string& out);
bool IsOne(const Scalar& v);
inline bool IsNull(const Scalar& v) {
    return v.kind == Kind::kAbsent || v.kind == Kind::kNull;
}

// Decodes the escapes of a string's bytes (nullptr `out`: checks them only); false on a malformed escape.
bool Unescape(std::string_view raw, std::string* out);

class Reader {
public:
    Reader(const char* text, size_t len) : p_(text), end_(text + len) {}

    // Skips a byte-order mark; the caller then reads the one value of the text.
    void SkipBom();

    // Reads one value. A scalar lands in `s`; an object calls onMember(key) for each member, an array
    // onElement() for each element, each with the reader at the value, which the callback must read (one
    // of these calls or Skip) and return its result; `key` is valid until then. `s.kind` tells what the
    // value was. False on bad text, after which the reader is not used again.
    template <class M, class E>
    bool Value(Scalar& s, M&& onMember, E&& onElement);

    // A value read as a scalar; containers are checked and skipped (kind kObject or kArray).
    bool Read(Scalar& s);
    bool Skip() {
        Scalar s;
        return Read(s);
    }
    // A value whose members go to onMember when it is an object; anything else is checked and skipped.
    template <class M>
    bool Object(M&& onMember) {
        Scalar s;
        return Value(s, onMember, [this] { return Skip(); });
    }
    // A value whose elements go to onElement when it is an array; anything else is checked and skipped.
    template <class E>
    bool Array(E&& onElement) {
        Scalar s;
        return Value(
            s, [this](std::string_view) { return Skip(); }, onElement);
    }

private:
    bool SkipComment();
    bool SkipSpacesAndComments();
    void SkipSpaces() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n')) ++p_;
    }
    bool String(Scalar& s);
    const char* NumberEnd(const char* q) const;
    bool AfterComment();
    bool Number(Scalar& s);
    bool Literal(const char* rest, size_t n);
    template <class M>
    bool Members(M& onMember);
    template <class E>
    bool Elements(E& onElement);

    const char* p_;
    const char* end_;
    unsigned depth_ = 0;
    std::string key_;  // a key with escapes, decoded
};

template <class M, class E>
bool Reader::Value(Scalar& s, M&& onMember, E&& onElement) {
    s = Scalar();
    if (++depth_ > JsonSafe::kMaxDepth) return false;  // a failure ends the whole read: no need to come down
    if (!SkipSpacesAndComments() || p_ == end_) return false;
    bool ok;
    switch (*p_) {
    case '{':
        ++p_;
        s.kind = Kind::kObject;
        ok = Members(onMember);
        break;
    case '[':
        ++p_;
        s.kind = Kind::kArray;
        ok = Elements(onElement);
        break;
    case '"':
        ok = String(s);
        break;
    case 't':
        s.kind = Kind::kBool;
        s.b = true;
        ok = Literal("true", 4);
        break;
    case 'f':
        s.kind = Kind::kBool;
        ok = Literal("false", 5);
        break;
    case 'n':
        s.kind = Kind::kNull;
        ok = Literal("null", 4);
        break;
    default:
        ok = Number(s);
    }
    --depth_;
    return ok;
}

template <class M>
bool Reader::Members(M& onMember) {
    for (;;) {
        if (!SkipSpacesAndComments() || p_ == end_) return false;
        if (*p_ == '}') {  // an empty object, or a comma before the end
            ++p_;
            return true;
        }
        if (*p_ != '"') return false;
        Scalar k;
        if (!String(k)) return false;
        std::string_view key = k.raw;
        if (k.escaped) {
            key_.clear();
            if (!Unescape(k.raw, &key_)) return false;
            key = key_;
        }
        if (key.size() >= (size_t(1) << 30)) return false;
        SkipSpaces();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        if (!onMember(key)) return false;
        SkipSpaces();
        if (p_ == end_) return false;
        const char c = *p_++;
        if (c == '}') return true;
        if (c == ',') continue;
        if (c != '/' || !SkipComment()) return false;
        if (AfterComment()) return true;
    }
}

template <class E>
bool Reader::Elements(E& onElement) {
    for (;;) {
        SkipSpaces();
        if (p_ != end_ && *p_ == ']') {  // an empty array, or a comma before the end
            ++p_;
            return true;
        }
        if (!onElement()) return false;
        if (!SkipSpacesAndComments() || p_ == end_) return false;
        const char c = *p_++;
        if (c == ']') return true;
        if (c != ',') return false;
    }
}

// The root of a reply: onMember(key, reader) gets each member when the text is an object. True when the text
// parses as JsonSafe::Parse would parse it (also within its bound of values).
template <class M>
bool ReadRoot(const char* text, size_t len, M&& onMember) {
    if (!text || len == 0 || !JsonLimit::Within(text, len)) return false;
    Reader r(text, len);
    r.SkipBom();
    return r.Object([&](std::string_view key) { return onMember(key, r); });
}

// The command of a reply whose first member is "cmd", read as the factory reads it; false for any other
// text. Reads no further than that member.
bool PeekCommand(const char* text, size_t len, std::string& out);

// A key's slot among `names` (a static array of `n` names), or -1.
inline int Slot(std::string_view key, const std::string_view* names, int n) {
    for (int i = 0; i < n; ++i)
        if (names[i] == key) return i;
    return -1;
}

}  // namespace JsonPass
