/*
 * Implements the one-pass reader: Value dispatches on a value's first byte, String and Number scan
 * scalars in place, and Members and Elements walk containers while callbacks pull each value, with
 * depth_ counting the nesting. Strings stay as views into the text. Unescape checks them at once
 * with no output, and ReadString decodes them later. The free Read* converters turn a Scalar into
 * an integer, bool or string with range checks. PeekCommand reads only a reply's first member.
 */
#include "JsonPass.h"

#include <cstring>
#include <limits>
#include <sstream>

#include <json/value.h>

#include "ZqLib.h"

namespace JsonPass {
namespace {

// Reads exactly four hex digits of either case; fewer than four bytes left, or any non-hex byte,
// fails. "00e9" gives 0xE9.
bool Hex4(const char*& cur, const char* end, unsigned& out) {
    if (end - cur < 4) return false;
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *cur++;
        v *= 16;
        if (c >= '0' && c <= '9') v += unsigned(c - '0');
        else if (c >= 'a' && c <= 'f') v += unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') v += unsigned(c - 'A' + 10);
        else return false;
    }
    out = v;
    return true;
}

// A \u escape after the "\u": a high surrogate takes the next \uXXXX as its pair, whatever that is.
bool CodePoint(const char*& cur, const char* end, unsigned& cp) {
    if (!Hex4(cur, end, cp)) return false;
    // Anything outside the high-surrogate range, a lone low surrogate included, is taken as it is.
    if (cp < 0xD800 || cp > 0xDBFF) return true;
    // The pair needs six more bytes: a backslash, 'u' and four hex digits.
    if (end - cur < 6) return false;
    if (*cur++ != '\\' || *cur++ != 'u') return false;
    unsigned low = 0;
    if (!Hex4(cur, end, low)) return false;
    cp = 0x10000 + ((cp & 0x3FF) << 10) + (low & 0x3FF);
    return true;
}

void AppendUtf8(unsigned cp, std::string& out) {
    // Encodes one code point as UTF-8 in one to four bytes: 0xE9 becomes 0xC3 0xA9 (0xC0|0x03,
    // 0x80|0x29). CodePoint yields at most 0x10FFFF, the last branch's bound.
    if (cp <= 0x7F) {
        out += char(cp);
    } else if (cp <= 0x7FF) {
        out += char(0xC0 | (0x1F & (cp >> 6)));
        out += char(0x80 | (0x3F & cp));
    } else if (cp <= 0xFFFF) {
        out += char(0xE0 | (0xF & (cp >> 12)));
        out += char(0x80 | (0x3F & (cp >> 6)));
        out += char(0x80 | (0x3F & cp));
    } else if (cp <= 0x10FFFF) {
        out += char(0xF0 | (0x7 & (cp >> 18)));
        out += char(0x80 | (0x3F & (cp >> 12)));
        out += char(0x80 | (0x3F & (cp >> 6)));
        out += char(0x80 | (0x3F & cp));
    }
}

// A number that is not a plain integer, read as a stream reads a double (as the tree's reader does).
bool Real(const char* b, const char* e, double& out) {
    std::istringstream is(std::string(b, e));
    double v = 0;
    if (!(is >> v)) return false;  // also out of range
    out = v;
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool Unescape(std::string_view raw, std::string* out) {
    const char* cur = raw.data();
    const char* end = cur + raw.size();
    if (out) out->reserve(raw.size());
    while (cur != end) {
        const char c = *cur++;
        // An unescaped quote ends the decoding, as the string's end would.
        if (c == '"') break;
        if (c != '\\') {
            if (out) *out += c;
            continue;
        }
        // A backslash as the last byte is a malformed escape.
        if (cur == end) return false;
        char d;
        switch (*cur++) {
        case '"':
            d = '"';
            break;
        case '/':
            d = '/';
            break;
        case '\\':
            d = '\\';
            break;
        case 'b':
            d = '\b';
            break;
        case 'f':
            d = '\f';
            break;
        case 'n':
            d = '\n';
            break;
        case 'r':
            d = '\r';
            break;
        case 't':
            d = '\t';
            break;
        case 'u': {
            unsigned cp = 0;
            if (!CodePoint(cur, end, cp)) return false;
            if (out) AppendUtf8(cp, *out);
            // The code point is already appended, so continue skips the single-byte append below.
            continue;
        }
        default:
            // Any other escaped byte, such as \x or \', is refused.
            return false;
        }
        if (out) *out += d;
    }
    return true;
}

void Reader::SkipBom() {
    if (end_ - p_ >= 3 && memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
}

// After the '/': "/*" runs to the first "*/" (or, unclosed, takes the text's last byte if it is a '/'), "//"
// to the end of the line.
bool Reader::SkipComment() {
    // At the text's end c is 0, so a lone trailing '/' fails.
    const char c = p_ != end_ ? *p_++ : 0;
    if (c == '*') {
        while (p_ + 1 < end_) {
            const char d = *p_++;
            if (d == '*' && *p_ == '/') break;
        }
        return p_ != end_ && *p_++ == '/';
    }
    if (c != '/') return false;
    while (p_ != end_) {
        const char d = *p_++;
        if (d == '\n') break;
        // A CR ends the line too, and a CRLF pair is consumed whole.
        if (d == '\r') {
            if (p_ != end_ && *p_ == '\n') ++p_;
            break;
        }
    }
    return true;
}

bool Reader::SkipSpacesAndComments() {
    for (;;) {
        SkipSpaces();
        // Only a '/' starts a comment; after it, SkipComment refuses anything but '*' or '/'.
        if (p_ == end_ || *p_ != '/') return true;
        ++p_;
        if (!SkipComment()) return false;
    }
}

// Where a member's ',' or '}' belongs, after a comment: the tree's reader skips further comments and then
// takes any one token as the separator, a '}' as the end of the object (true). The token is consumed as that
// reader consumes it; a text that ends here is refused by the caller's next read.
bool Reader::AfterComment() {
    for (;;) {
        SkipSpaces();
        if (p_ == end_) return false;
        const char c = *p_++;
        switch (c) {
        case '}':
            return true;
        case '/':
            if (SkipComment()) continue;
            return false;
        case '"':
            while (p_ != end_) {
                const char d = *p_++;
                if (d == '"') break;
                if (d == '\\' && p_ != end_) ++p_;
            }
            return false;
        case '-':
        case '+':
            if (p_ != end_ && *p_ == 'I') {
                ++p_;
                return false;
            }
            p_ = NumberEnd(p_);
            return false;
        case 't':
            Literal("rue", 3);
            return false;
        case 'f':
            Literal("alse", 4);
            return false;
        case 'n':
            Literal("ull", 3);
            return false;
        default:
            if (IsDigit(c)) p_ = NumberEnd(p_);
            return false;
        }
    }
}

bool Reader::Literal(const char* word, size_t n) {
    // Compares without a terminator, so "truex" matches "true" and leaves 'x' for the caller.
    if (size_t(end_ - p_) < n || memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
}

bool Reader::String(Scalar& s) {
    // p_ sits on the opening quote. q scans to the closing quote and skips the byte after each
    // backslash, so an escaped quote does not end the string.
    const char* q = ++p_;
    bool escaped = false;
    for (;;) {
        if (q == end_) return false;
        const char c = *q++;
        if (c == '"') break;
        if (c == '\\') {
            escaped = true;
            if (q == end_) return false;
            ++q;
        }
    }
    s.kind = Kind::kString;
    s.raw = std::string_view(p_, size_t(q - 1 - p_));
    s.escaped = escaped;
    p_ = q;
    // Escapes are checked now, with no output, so a bad one fails the read here; decoding waits
    // until the value is used.
    return !escaped || Unescape(s.raw, nullptr);
}

// The end of a number's text from after its first character: digits, a fraction, an exponent.
const char* Reader::NumberEnd(const char* q) const {
    while (q != end_ && IsDigit(*q)) ++q;
    if (q != end_ && *q == '.') {
        ++q;
        while (q != end_ && IsDigit(*q)) ++q;
    }
    // The exponent's digits may be missing: "1e" and "1e+" end after the 'e' or the sign.
    if (q != end_ && (*q == 'e' || *q == 'E')) {
        ++q;
        if (q != end_ && (*q == '+' || *q == '-')) ++q;
        while (q != end_ && IsDigit(*q)) ++q;
    }
    return q;
}

// Numbers are taken as loosely as the tree's reader takes them: "-", "+1", "1." and "01" are numbers.
bool Reader::Number(Scalar& s) {
    const char* b = p_;
    const char c0 = *b;
    if (!IsDigit(c0) && c0 != '-' && c0 != '+') return false;
    if ((c0 == '-' || c0 == '+') && b + 1 != end_ && b[1] == 'I') return false;  // no infinities
    // NumberEnd starts past the first byte, so a sign or a first digit is always consumed: "-"
    // alone leaves the loop below unrun and gives the integer 0.
    const char* q = NumberEnd(b + 1);
    p_ = q;

    // A plain integer; one past 64 bits, or anything else, is read as a double.
    const bool negative = c0 == '-';
    // threshold is the largest v that may still take one more digit. That is 1844674407370955161,
    // last digit at most 5, when non-negative, and 922337203685477580, last digit at most 8, when
    // negative: the magnitudes of UINT64_MAX and INT64_MIN.
    const uint64_t threshold =
        negative ? uint64_t(-(std::numeric_limits<int64_t>::min() / 10)) : std::numeric_limits<uint64_t>::max() / 10;
    const unsigned lastDigit = negative ? unsigned(-(std::numeric_limits<int64_t>::min() % 10))
                                        : unsigned(std::numeric_limits<uint64_t>::max() % 10);
    uint64_t v = 0;
    for (const char* cur = negative ? b + 1 : b; cur < q;) {
        const char c = *cur++;
        const unsigned digit = unsigned(c - '0');
        // A non-digit ('.', an exponent, a leading '+') sends the whole text to Real, so "+1"
        // becomes the real 1.0. So does a digit that would overflow: "18446744073709551616"
        // reaches the threshold and ends in 6 > 5. Any digit after v has reached the threshold
        // fails the cur != q test.
        if (!IsDigit(c) || (v >= threshold && (v > threshold || cur != q || digit > lastDigit))) {
            s.kind = Kind::kReal;
            return Real(b, q, s.d);
        }
        v = v * 10 + digit;
    }
    if (negative) {
        s.kind = Kind::kInt;
        // v may be 2^63 here, which int64_t cannot hold; split, it gives -922337203685477580 * 10
        // - 8 = INT64_MIN without overflow.
        s.i = -int64_t(v / 10) * 10 - int64_t(v % 10);
    } else if (v <= uint64_t(std::numeric_limits<int64_t>::max())) {
        s.kind = Kind::kInt;
        s.i = int64_t(v);
    } else {
        s.kind = Kind::kUInt;
        s.u = v;
    }
    return true;
}

bool Reader::Read(Scalar& s) {
    // Both callbacks skip, so a container is walked and checked but yields only its kind.
    return Value(
        s, [this](std::string_view) { return Skip(); }, [this] { return Skip(); });
}

bool ReadUInt(const Scalar& v, uint32_t& out) {
    switch (v.kind) {
    case Kind::kInt:
        if (v.i < 0 || v.i > 0xFFFFFFFFLL) return false;
        out = uint32_t(v.i);
        return true;
    case Kind::kUInt:
        if (v.u > 0xFFFFFFFFULL) return false;
        out = uint32_t(v.u);
        return true;
    case Kind::kReal:
        // The negated test also refuses NaN; a fraction is truncated toward zero, so 3.9 gives 3.
        if (!(v.d >= 0.0 && v.d <= 4294967295.0)) return false;
        out = uint32_t(v.d);
        return true;
    case Kind::kBool:
        out = v.b ? 1 : 0;
        return true;
    default:
        return false;
    }
}

bool ReadInt(const Scalar& v, int32_t& out) {
    switch (v.kind) {
    case Kind::kInt:
        if (v.i < std::numeric_limits<int32_t>::min() || v.i > std::numeric_limits<int32_t>::max()) return false;
        out = int32_t(v.i);
        return true;
    case Kind::kUInt:
        return false;  // above every int64
    case Kind::kReal:
        // The bounds apply to the double itself: -2147483648.5 and 2147483647.5 are refused, and
        // -2147483647.9 gives -2147483647.
        if (!(v.d >= -2147483648.0 && v.d <= 2147483647.0)) return false;
        out = int32_t(v.d);
        return true;
    case Kind::kBool:
        out = v.b ? 1 : 0;
        return true;
    default:
        return false;
    }
}

bool ReadBool(const Scalar& v, bool& out) {
    // Numbers count as true when non-zero; strings, null and containers are refused.
    switch (v.kind) {
    case Kind::kBool:
        out = v.b;
        return true;
    case Kind::kInt:
        out = v.i != 0;
        return true;
    case Kind::kUInt:
        out = v.u != 0;
        return true;
    case Kind::kReal:
        out = v.d != 0.0;
        return true;
    default:
        return false;
    }
}

bool ReadString(const Scalar& v, std::string& out) {
    switch (v.kind) {
    case Kind::kString:
        // An unescaped string is copied straight from its bytes. An escaped one is decoded into a
        // temporary, so a bad escape leaves out unchanged.
        if (!v.escaped) {
            out.assign(v.raw.data(), v.raw.size());
            return true;
        } else {
            std::string s;
            if (!Unescape(v.raw, &s)) return false;
            out = std::move(s);
            return true;
        }
    case Kind::kInt:
        // Numbers are written in jsoncpp's asString form, the text a parsed tree's value gives.
        out = Json::Value(Json::LargestInt(v.i)).asString();
        return true;
    case Kind::kUInt:
        out = Json::Value(Json::LargestUInt(v.u)).asString();
        return true;
    case Kind::kReal:
        out = Json::Value(v.d).asString();
        return true;
    case Kind::kBool:
        out = v.b ? "true" : "false";
        return true;
    default:
        return false;
    }
}

bool ReadDecoded(const Scalar& v, size_t size, std::string& out) {
    // size counts a terminating NUL, so it must be at least 1.
    if (size == 0) return false;
    std::string text;
    std::string_view t;
    // An unescaped string is decoded straight from the reply's bytes, with no copy.
    if (v.kind == Kind::kString && !v.escaped) {
        t = v.raw;
    } else {
        if (!ReadString(v, text)) return false;
        t = text;
    }
    // The text ends at its first NUL, before and after decoding, and is cut to size - 1 bytes on a whole character.
    std::string decoded = UrlEncode::Decode(t.data(), strnlen(t.data(), t.size()));
    const size_t n = Charset::GbkSafeCut(decoded.data(), decoded.size(), size - 1);
    decoded.resize(strnlen(decoded.data(), n));
    out = std::move(decoded);
    return true;
}

bool PeekCommand(const char* text, size_t len, std::string& out) {
    // It does not apply JsonLimit::Within, and text after the first member is never looked at.
    if (!text || len == 0) return false;
    Reader r(text, len);
    r.SkipBom();
    Scalar cmd;
    bool found = false;
    // The callback always returns false, which stops Object after the first member; found, set
    // before that, is what counts.
    r.Object([&](std::string_view key) {
        // The first key must be cmd and its value must read. A container there reads, but
        // ReadString then refuses its kind.
        found = key == "cmd" && r.Read(cmd);
        return false;  // the first member only
    });
    return found && ReadString(cmd, out);
}

bool IsOne(const Scalar& v) {
    // Only an integer 1 counts: 1.0, true and "1" do not.
    return (v.kind == Kind::kInt && v.i == 1) || (v.kind == Kind::kUInt && v.u == 1);
}

}  // namespace JsonPass
