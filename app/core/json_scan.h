/*
 * Drives JSON text through a loop of three states (a value, a member name, what follows a value)
 * and reports each piece to the handler as it is recognised, building no tree. scan() makes a
 * Scanner for one text and runs it once; the helper methods move the shared cursor m_p forward and
 * leave decoded text in m_text. A false from a handler event stops the parse at once, and faults
 * reach the handler through parse_error. Events fire before the rest of the text is checked, so a
 * handler may have taken many values when a later fault arrives.
 */
#pragma once
// A strict JSON reader that drives a handler with nlohmann's SAX events, for replies read
// while they parse. It accepts and refuses exactly what nlohmann's parser does (RFC 8259,
// UTF-8 checked, a leading byte-order mark skipped, nothing but white space after the value,
// a number too large for a double refused) and hands over the same values, but copies runs
// of plain text at once instead of one character at a time: on a catalogue page it is
// several times faster. Containers are tracked on a heap stack, so deep nesting cannot
// exhaust the thread's stack.

#include <corvane/json.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace jsonscan {

// strtod in the C locale, for the numbers that from_chars reports out of range (the tiny
// ones read as zero, the huge ones as infinity).
double parseOutOfRange(const char* begin, const char* end);

// Holds pointers into the caller's text and a reference to the handler, so both must outlive it.
// The text needs no terminating NUL: reads are checked against m_end first. run() uses up the
// cursor, so a scanner serves one text.
template <class Sax>
class Scanner {
public:
    using Json = nlohmann::ordered_json;

    Scanner(const char* begin, const char* end, Sax& sax)
        : m_begin(begin), m_p(begin), m_end(end), m_sax(sax) {}

    bool run() {
        if (m_end - m_p >= 3 && static_cast<unsigned char>(m_p[0]) == 0xEF &&
            static_cast<unsigned char>(m_p[1]) == 0xBB && static_cast<unsigned char>(m_p[2]) == 0xBF)
            m_p += 3;
        // What the grammar allows at the cursor. For {"a":1} the states go Value, Key, Value,
        // After: the opening brace asks for a name, the colon for a value, and the closing brace
        // empties the stack but stays in After, which ends the loop.
        enum class Next { Value, Key, After };
        Next next = Next::Value;
        while (true) {
            skipSpace();
            if (next == Next::Key) {
                if (m_p == m_end || *m_p != '"') return fail("expected a member name");
                // The handler gets m_text itself, which the next string overwrites; a handler that
                // keeps the name has to copy it or move it out.
                if (!scanString() || !m_sax.key(m_text)) return false;
                skipSpace();
                if (m_p == m_end || *m_p != ':') return fail("expected ':'");
                ++m_p;
                next = Next::Value;
                continue;
            }
            if (next == Next::After) {
                if (m_stack.empty()) {
                    // nlohmann takes a NUL byte for the end of the input (the end of a C
                    // string), so whatever follows one after the value is not read.
                    if (m_p != m_end && *m_p != '\0') return fail("expected the end of the input");
                    return true;
                }
                if (m_p == m_end) return fail("unexpected end of the input");
                const char c = *m_p++;
                if (m_stack.back() == Container::Object) {
                    // A comma in an object must be followed by a name, so {"a":1,} fails on the
                    // brace; in an array it asks for a value, so [1,] fails in scanNumber().
                    if (c == ',') {
                        next = Next::Key;
                    } else if (c == '}') {
                        m_stack.pop_back();
                        if (!m_sax.end_object()) return false;
                    } else {
                        return fail("expected ',' or '}'");
                    }
                } else if (c == ',') {
                    next = Next::Value;
                } else if (c == ']') {
                    m_stack.pop_back();
                    if (!m_sax.end_array()) return false;
                } else {
                    return fail("expected ',' or ']'");
                }
                continue;
            }

            // A value.
            if (m_p == m_end) return fail("unexpected end of the input");
            // Set before the switch because scalars and empty containers are complete once read; a
            // container with content changes it below.
            next = Next::After;
            switch (*m_p) {
            case '{':
                ++m_p;
                if (!m_sax.start_object(kUnknownSize)) return false;
                skipSpace();
                // An empty object is closed here and never pushed. This lets the Key state insist
                // on a quote, so a closing brace is accepted right after the opening one or after
                // a member, nowhere else.
                if (m_p != m_end && *m_p == '}') {
                    ++m_p;
                    if (!m_sax.end_object()) return false;
                } else {
                    m_stack.push_back(Container::Object);
                    next = Next::Key;
                }
                break;
            case '[':
                ++m_p;
                if (!m_sax.start_array(kUnknownSize)) return false;
                skipSpace();
                if (m_p != m_end && *m_p == ']') {
                    ++m_p;
                    if (!m_sax.end_array()) return false;
                } else {
                    m_stack.push_back(Container::Array);
                    next = Next::Value;
                }
                break;
            case '"':
                if (!scanString() || !m_sax.string(m_text)) return false;
                break;
            case 't':
                if (!literal("true")) return false;
                if (!m_sax.boolean(true)) return false;
                break;
            case 'f':
                if (!literal("false")) return false;
                if (!m_sax.boolean(false)) return false;
                break;
            case 'n':
                if (!literal("null")) return false;
                if (!m_sax.null()) return false;
                break;
            default:
                if (!scanNumber()) return false;
                break;
            }
        }
    }

private:
    enum class Container : unsigned char { Array, Object };
    static constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);

    bool fail(const char* what) {
        // One-based offset of the cursor from m_begin, so a skipped byte-order mark is counted.
        // The handler's own answer becomes the result.
        const std::size_t at = static_cast<std::size_t>(m_p - m_begin) + 1;
        return m_sax.parse_error(at, std::string(),
                                 nlohmann::detail::parse_error::create(101, at, what, nullptr));
    }

    void skipSpace() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool literal(const char* word) {
        // The cursor moves with the match, so a fault is reported at the first differing
        // character. Letters after a full match, as in truex, are left for the After state to
        // refuse.
        for (const char* w = word; *w; ++w, ++m_p)
            if (m_p == m_end || *m_p != *w) return fail("invalid literal");
        return true;
    }

    // Four hex digits after "\u".
    bool hex4(unsigned& out) {
        if (m_end - m_p < 4) return fail("incomplete \\u escape");
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            unsigned digit = 0;
            if (c >= '0' && c <= '9') digit = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
            else return fail("invalid \\u escape");
            out = out * 16 + digit;
        }
        return true;
    }

    // Expects a code point of at most 0x10FFFF that is no surrogate; escape() sees to both. 0x20AC
    // takes the three-byte branch and becomes E2 82 AC.
    void appendUtf8(unsigned cp) {
        if (cp < 0x80) {
            m_text.push_back(char(cp));
        } else if (cp < 0x800) {
            m_text.push_back(char(0xC0 | (cp >> 6)));
            m_text.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            m_text.push_back(char(0xE0 | (cp >> 12)));
            m_text.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            m_text.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            m_text.push_back(char(0xF0 | (cp >> 18)));
            m_text.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            m_text.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            m_text.push_back(char(0x80 | (cp & 0x3F)));
        }
    }

    bool escape() {
        if (m_p == m_end) return fail("unterminated string");
        const char c = *m_p++;
        switch (c) {
        case '"': m_text.push_back('"'); return true;
        case '\\': m_text.push_back('\\'); return true;
        case '/': m_text.push_back('/'); return true;
        case 'b': m_text.push_back('\b'); return true;
        case 'f': m_text.push_back('\f'); return true;
        case 'n': m_text.push_back('\n'); return true;
        case 'r': m_text.push_back('\r'); return true;
        case 't': m_text.push_back('\t'); return true;
        case 'u': break;
        default: return fail("invalid escape");
        }
        unsigned cp = 0;
        if (!hex4(cp)) return false;
        // Surrogates count just as a high and low pair, since one alone has no valid UTF-8 form.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("a low surrogate without a high one");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                return fail("a high surrogate without a low one");
            m_p += 2;
            unsigned low = 0;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("a high surrogate without a low one");
            // Each half carries ten bits of the offset above 0x10000: D83D and DE00 give 0x10000 +
            // 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(cp);
        return true;
    }

    // One UTF-8 sequence of two to four bytes, checked as RFC 3629 says.
    bool multiByte() {
        const auto byte = [this](std::ptrdiff_t i) { return static_cast<unsigned char>(m_p[i]); };
        const unsigned char lead = byte(0);
        int length = 0;
        // Bounds for the second byte, narrowed below for four lead bytes: E0 and F0 would
        // otherwise admit overlong forms, ED surrogates (ED A0 80 would be U+D800), and F4 values
        // above 0x10FFFF. C0, C1 and F5 upward are refused as leads.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return fail("invalid UTF-8");
        }
        if (m_end - m_p < length) return fail("invalid UTF-8");
        if (byte(1) < low || byte(1) > high) return fail("invalid UTF-8");
        for (int i = 2; i < length; ++i)
            if (byte(i) < 0x80 || byte(i) > 0xBF) return fail("invalid UTF-8");
        m_text.append(m_p, static_cast<std::size_t>(length));
        m_p += length;
        return true;
    }

    // A string from its opening quote, decoded into m_text.
    bool scanString() {
        ++m_p;
        m_text.clear();
        while (true) {
            // Collects the longest stretch that needs no decoding or checking and appends it
            // whole. A quote, a backslash, a control character or a byte from 0x80 up ends it;
            // after an escape or a multi-byte sequence a new stretch begins.
            const char* run = m_p;
            while (m_p != m_end) {
                const auto c = static_cast<unsigned char>(*m_p);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++m_p;
            }
            m_text.append(run, static_cast<std::size_t>(m_p - run));
            if (m_p == m_end) return fail("unterminated string");
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c == '\\') {
                ++m_p;
                if (!escape()) return false;
            } else if (c < 0x20) {
                return fail("a control character in a string");
            } else if (!multiByte()) {
                return false;
            }
        }
    }

    bool scanNumber() {
        const char* start = m_p;
        const bool negative = *m_p == '-';
        if (negative) ++m_p;
        if (m_p == m_end || !isDigit(*m_p)) return fail("invalid literal");
        // A leading zero stands alone: in 01 the number ends after the 0, and the After state then
        // refuses the 1.
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (m_p != m_end && isDigit(*m_p)) ++m_p;
        }
        // Stays true without a fraction or exponent, so 1.0 and 1e2 are reported as floats
        // although their values are whole.
        bool integer = true;
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            if (m_p == m_end || !isDigit(*m_p)) return fail("expected a digit after '.'");
            while (m_p != m_end && isDigit(*m_p)) ++m_p;
            integer = false;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
            if (m_p == m_end || !isDigit(*m_p)) return fail("expected a digit in the exponent");
            while (m_p != m_end && isDigit(*m_p)) ++m_p;
            integer = false;
        }

        if (integer) {
            // Digits that overflow 64 bits are read as a double, as nlohmann does.
            std::uint64_t magnitude = 0;
            bool fits = true;
            for (const char* d = start + (negative ? 1 : 0); d != m_p; ++d) {
                const auto digit = static_cast<std::uint64_t>(*d - '0');
                // Tests for overflow before multiplying. With 1844674407370955161 collected, a
                // next digit of 5 just reaches the 64-bit maximum and a 6 does not fit.
                if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                    fits = false;
                    break;
                }
                magnitude = magnitude * 10 + digit;
            }
            if (fits && !negative) return m_sax.number_unsigned(magnitude);
            // The magnitude of the smallest int64_t, 2^63. It has no positive counterpart in that
            // type, so it is given as min() instead of being negated; a larger negative magnitude
            // goes on to the double path.
            constexpr auto kMinMagnitude = std::uint64_t(1) << 63;
            if (fits && magnitude < kMinMagnitude)
                return m_sax.number_integer(-static_cast<std::int64_t>(magnitude));
            if (fits && magnitude == kMinMagnitude)
                return m_sax.number_integer(std::numeric_limits<std::int64_t>::min());
        }

        double value = 0.0;
        // from_chars ignores the locale and leaves value untouched when out of range, hence the
        // second reading: 1e-400 comes back as zero and is accepted, 1e400 as infinity and is
        // refused below.
        const auto [last, error] = std::from_chars(start, m_p, value);
        if (error == std::errc::result_out_of_range)
            value = parseOutOfRange(start, m_p);
        else if (error != std::errc() || last != m_p)
            return fail("invalid number");
        if (!std::isfinite(value)) return fail("number overflow");
        m_number.assign(start, m_p);
        return m_sax.number_float(value, m_number);
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    Sax& m_sax;
    // The open containers that have content, innermost last; the back one decides which closing
    // bracket is valid.
    std::vector<Container> m_stack;
    std::string m_text;    // the string or member name just read
    std::string m_number;  // a floating-point number's text
};

// Parses [begin, end) into sax; false on a fault or when sax stops the parse.
template <class Sax>
bool scan(const char* begin, const char* end, Sax& sax) {
    Scanner<Sax> scanner(begin, end, sax);
    return scanner.run();
}

}  // namespace jsonscan
