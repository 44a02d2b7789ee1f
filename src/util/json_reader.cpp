/*
 * Reads JSON text in two passes. A byte-at-a-time Scanner checks the syntax and finds where the
 * top-level value ends, and then a Builder, given only the text up to that end, turns it into a
 * boost::json::value without checking anything itself. readFirst stops at the first complete
 * value; readDocument keeps scanning to the end of the text, so non-space bytes after the value
 * become an error. Scanner faults read "invalid character 'x' <context>", and the Builder must
 * only ever see a prefix the Scanner accepted.
 */
#include "util/json_reader.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include <charconv>
#include <limits>
#include <vector>

#include "util/go_quote.h"
#include "util/utf8.h"

namespace jsonreader {

namespace {

// The scanner refuses an opening bracket that would exceed this depth, which also bounds the
// Builder's frame stack.
constexpr std::size_t maxNestingDepth = 10000;

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// What one byte did.
enum class Scan { Continue, SkipSpace, EndObject, EndArray, End, Error };

// A byte-at-a-time syntax checker. After the top-level value it reports End on the byte that
// follows it (or at the end of the text), so it knows where a number stops.
class Scanner {
public:
    // Each state either consumes the byte, moves to another state, or hands the byte to endValue
    // when the byte cannot continue the current token, as with the byte after a number.
    Scan step(unsigned char c) {
        switch (state_) {
            case State::BeginValueOrEmpty:
                if (isSpace(c)) return Scan::SkipSpace;
                // ']' directly after '[' closes an empty array; endValue sees ArrayValue on top.
                if (c == ']') return endValue(c);
                return beginValue(c);
            case State::BeginValue: return beginValue(c);
            case State::BeginStringOrEmpty:
                if (isSpace(c)) return Scan::SkipSpace;
                if (c == '}') {
                    // The top is switched to ObjectValue first so that endValue accepts this '}'
                    // as closing the object.
                    stack_.back() = Parse::ObjectValue;
                    return endValue(c);
                }
                return beginString(c);
            case State::BeginString: return beginString(c);
            case State::EndValue: return endValue(c);
            case State::EndTop: return endTop(c);
            case State::InString:
                if (c == '"') return next(State::EndValue);
                if (c == '\\') return next(State::InStringEsc);
                // Raw bytes below 0x20 are refused inside strings; bytes from 0x80 up pass
                // unchecked here and are decoded by the Builder.
                if (c < 0x20) return error(c, "in string literal");
                return Scan::Continue;
            case State::InStringEsc:
                switch (c) {
                    case 'b': case 'f': case 'n': case 'r': case 't': case '\\': case '/': case '"':
                        return next(State::InString);
                    case 'u': return next(State::InStringEscU);
                }
                return error(c, "in string escape code");
            case State::InStringEscU: return hexDigit(c, State::InStringEscU1);
            case State::InStringEscU1: return hexDigit(c, State::InStringEscU12);
            case State::InStringEscU12: return hexDigit(c, State::InStringEscU123);
            case State::InStringEscU123: return hexDigit(c, State::InString);
            case State::Neg:
                // "-0" goes to Zero, so a digit after it cannot extend the number.
                if (c == '0') return next(State::Zero);
                if (c >= '1' && c <= '9') return next(State::One);
                return error(c, "in numeric literal");
            case State::One:
                if (isDigit(c)) return Scan::Continue;
                return zero(c);
            // A leading zero cannot be followed by more digits. In [01] the '1' reaches endValue
            // and fails as "after array element".
            case State::Zero: return zero(c);
            case State::Dot:
                // At least one digit must follow the decimal point.
                if (isDigit(c)) return next(State::Dot0);
                return error(c, "after decimal point in numeric literal");
            case State::Dot0:
                if (isDigit(c)) return Scan::Continue;
                if (c == 'e' || c == 'E') return next(State::E);
                return endValue(c);
            case State::E:
                // The exponent takes an optional sign, then eSign requires a digit.
                if (c == '+' || c == '-') return next(State::ESign);
                return eSign(c);
            case State::ESign: return eSign(c);
            case State::E0:
                if (isDigit(c)) return Scan::Continue;
                return endValue(c);
            case State::Literal: return literal(c);
            // Once failed, every later byte fails too. readDocument relies on this to report a
            // stray byte that endTop recorded.
            case State::Error: return Scan::Error;
        }
        return Scan::Error;
    }

    // The end of the text: completes a value that needs a following byte to end.
    Scan eof() {
        // A recorded fault comes first, including one that endTop set for a byte after the value.
        if (!error_.empty()) return Scan::Error;
        if (endTop_) return Scan::End;
        // A number at the very end, like 12, is still in One when the text runs out; a space
        // drives it through endValue to EndTop. If the space does not finish the value, Error is
        // returned.
        step(' ');
        if (endTop_) return Scan::End;
        return Scan::Error;
    }

    // True from the moment the top-level value closes.
    bool endTop() const { return endTop_; }
    // Empty while no fault was found.
    const std::string& errorMessage() const { return error_; }

private:
    enum class State {
        BeginValueOrEmpty, BeginValue, BeginStringOrEmpty, BeginString, EndValue, EndTop,
        InString, InStringEsc, InStringEscU, InStringEscU1, InStringEscU12, InStringEscU123,
        Neg, One, Zero, Dot, Dot0, E, ESign, E0, Literal, Error,
    };
    // What the innermost open container expects next; the stack holds one entry per open '{' or
    // '['.
    enum class Parse { ObjectKey, ObjectValue, ArrayValue };

    Scan next(State s) {
        state_ = s;
        return Scan::Continue;
    }

    Scan push(unsigned char c, Parse p, State s) {
        // The entry is pushed before the depth test, so the 10001st nested bracket is the one
        // refused.
        stack_.push_back(p);
        state_ = s;
        if (stack_.size() > maxNestingDepth) return error(c, "exceeded max depth");
        return Scan::Continue;
    }

    void pop() {
        stack_.pop_back();
        // Closing the outermost container ends the top-level value; otherwise the enclosing
        // container now expects a separator or its own end.
        if (stack_.empty()) {
            state_ = State::EndTop;
            endTop_ = true;
        } else {
            state_ = State::EndValue;
        }
    }

    Scan beginLiteral(std::string_view word) {
        word_ = word;
        // The first letter was already matched by beginValue, so matching resumes at index 1.
        matched_ = 1;
        state_ = State::Literal;
        return Scan::Continue;
    }

    Scan beginValue(unsigned char c) {
        if (isSpace(c)) return Scan::SkipSpace;
        switch (c) {
            case '{': return push(c, Parse::ObjectKey, State::BeginStringOrEmpty);
            case '[': return push(c, Parse::ArrayValue, State::BeginValueOrEmpty);
            case '"': return next(State::InString);
            case '-': return next(State::Neg);
            case '0': return next(State::Zero);
            case 't': return beginLiteral("true");
            case 'f': return beginLiteral("false");
            case 'n': return beginLiteral("null");
        }
        // A number starting 1 to 9 may take further digits in One; '0' went to Zero above.
        if (c >= '1' && c <= '9') return next(State::One);
        return error(c, "looking for beginning of value");
    }

    Scan beginString(unsigned char c) {
        if (isSpace(c)) return Scan::SkipSpace;
        // Object keys must be strings; for example a bare name fails with "looking for beginning
        // of object key string".
        if (c == '"') return next(State::InString);
        return error(c, "looking for beginning of object key string");
    }

    Scan endValue(unsigned char c) {
        // The byte follows a finished value; with no open container that value was the top-level
        // one, and endTop judges the byte.
        if (stack_.empty()) {
            state_ = State::EndTop;
            endTop_ = true;
            return endTop(c);
        }
        if (isSpace(c)) {
            // State is set to EndValue so that bytes after the white space come back here.
            state_ = State::EndValue;
            return Scan::SkipSpace;
        }
        switch (stack_.back()) {
            case Parse::ObjectKey:
                if (c == ':') {
                    stack_.back() = Parse::ObjectValue;
                    return next(State::BeginValue);
                }
                return error(c, "after object key");
            case Parse::ObjectValue:
                if (c == ',') {
                    // After a comma only a key string may follow, so the empty-object form is not
                    // allowed again: {"a":1,} fails on '}'.
                    stack_.back() = Parse::ObjectKey;
                    return next(State::BeginString);
                }
                if (c == '}') {
                    pop();
                    return Scan::EndObject;
                }
                return error(c, "after object key:value pair");
            case Parse::ArrayValue:
                // A comma may be followed by any value, but not by ']', because BeginValue offers
                // no empty case.
                if (c == ',') return next(State::BeginValue);
                if (c == ']') {
                    pop();
                    return Scan::EndArray;
                }
                return error(c, "after array element");
        }
        return error(c, "");
    }

    Scan endTop(unsigned char c) {
        // The value is complete; a stray byte after it is reported on the next step.
        if (!isSpace(c)) error(c, "after top-level value");
        // End is returned even when a fault was recorded, so the caller learns where the value
        // stopped; the Error state then fails the next byte or eof.
        return Scan::End;
    }

    Scan hexDigit(unsigned char c, State then) {
        if (isHex(c)) return next(then);
        return error(c, "in \\u hexadecimal character escape");
    }

    Scan zero(unsigned char c) {
        // Reached with a complete integer part: a '.', an exponent or the byte after the number.
        if (c == '.') return next(State::Dot);
        if (c == 'e' || c == 'E') return next(State::E);
        return endValue(c);
    }

    Scan eSign(unsigned char c) {
        if (isDigit(c)) return next(State::E0);
        return error(c, "in exponent of numeric literal");
    }

    Scan literal(unsigned char c) {
        // word_[matched_] is the next expected letter. After the last letter the state becomes
        // EndValue, so truex at top level fails on 'x' through endValue and endTop.
        char want = word_[matched_];
        if (c != static_cast<unsigned char>(want)) {
            std::string context = "in literal ";
            context += word_;
            context += " (expecting '";
            context += want;
            context += "')";
            return error(c, context);
        }
        if (++matched_ == word_.size()) state_ = State::EndValue;
        return Scan::Continue;
    }

    Scan error(unsigned char c, std::string_view context) {
        state_ = State::Error;
        // For example "invalid character 'x' looking for beginning of value".
        error_ = "invalid character " + quoteChar(c) + " " + std::string(context);
        return Scan::Error;
    }

    // The byte in single quotes, read as the code point of the same number.
    static std::string quoteChar(unsigned char c) {
        // The quotes get fixed forms: the single quote is escaped and the double quote left bare,
        // unlike in quoteGo.
        if (c == '\'') return "'\\''";
        if (c == '"') return "'\"'";
        std::string utf8;
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            // Written as two-byte UTF-8 so quoteGo sees valid text: byte 0xE9 gives 0xC3 (0xC0 |
            // 3) and 0xA9 (0x80 | 0x29), which is U+00E9.
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
        std::string quoted = quoteGo(utf8);
        // quoteGo's surrounding double quotes are cut off and replaced by single ones.
        return "'" + quoted.substr(1, quoted.size() - 2) + "'";
    }

    // Starts expecting a value; leading white space is skipped there.
    State state_ = State::BeginValue;
    std::vector<Parse> stack_;
    bool endTop_ = false;
    std::string error_;
    // Views one of the string literals passed to beginLiteral, so it stays valid.
    std::string_view word_;
    std::size_t matched_ = 0;
};

// ---- Building the value from text the scanner accepted. ----

int hexValue(char c) {
    // The scanner has already accepted c as a hex digit, so any byte not 0 to 9 or a to f is taken
    // as A to F.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

char32_t readU4(std::string_view s, std::size_t at) {
    char32_t v = 0;
    // Big-endian in hex: "00e9" gives ((0*16+0)*16+14)*16+9 = 0xE9.
    for (std::size_t i = 0; i < 4; ++i) v = v * 16 + static_cast<char32_t>(hexValue(s[at + i]));
    return v;
}

// Standard UTF-8 lengths by range. For example U+FFFD, below 0x10000, becomes the three bytes
// 0xEF, 0xBF, 0xBD.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Builds iteratively with an explicit frame stack, so deep nesting does not deepen the call stack.
class Builder {
public:
    explicit Builder(std::string_view text) : s_(text) {}

    // Reads s_[pos_] without bounds checks. It relies on the text being one value that the Scanner
    // accepted, so the top-level value completes and build returns before pos_ runs past the end.
    boost::json::value build() {
        for (;;) {
            skipSpace();
            char c = s_[pos_];
            if (!frames_.empty()) {
                Frame& top = frames_.back();
                // Commas are skipped unchecked; the scanner has already placed them.
                if (c == ',') {
                    ++pos_;
                    continue;
                }
                // Either closing bracket ends the innermost frame; which one it is is not checked.
                if (c == '}' || c == ']') {
                    ++pos_;
                    boost::json::value done = std::move(top.container);
                    frames_.pop_back();
                    if (attach(std::move(done))) return std::move(result_);
                    continue;
                }
                // In an object with no pending key the next token is the key string; the colon
                // after it is skipped blindly.
                if (top.container.is_object() && !top.haveKey) {
                    top.key = readString();
                    top.haveKey = true;
                    skipSpace();
                    ++pos_;  // the colon
                    continue;
                }
            }
            if (c == '{' || c == '[') {
                ++pos_;
                Frame f;
                if (c == '{') f.container.emplace_object();
                else f.container.emplace_array();
                frames_.push_back(std::move(f));
                continue;
            }
            // Anything else starts a scalar; attach returns true only when it is the top-level
            // value.
            if (attach(scalar())) return std::move(result_);
        }
    }

private:
    // One open container, plus for objects the key that has been read but not yet given a value.
    struct Frame {
        boost::json::value container;
        std::string key;
        bool haveKey = false;
    };

    // Adds a finished value to the open container; true when it was the top-level value.
    bool attach(boost::json::value v) {
        if (frames_.empty()) {
            result_ = std::move(v);
            return true;
        }
        Frame& top = frames_.back();
        if (top.container.is_array()) {
            top.container.get_array().push_back(std::move(v));
            return false;
        }
        boost::json::object& o = top.container.get_object();
        // A repeated key moves to the end, so members in order still end with the last value.
        auto it = o.find(top.key);
        // stable_erase keeps the other members in order: {"a":1,"b":2,"a":3} ends as b:2 then a:3.
        if (it != o.end()) o.stable_erase(it);
        o.emplace(top.key, std::move(v));
        // The object now expects its next key.
        top.haveKey = false;
        return false;
    }

    void skipSpace() {
        while (pos_ < s_.size() && isSpace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }

    boost::json::value scalar() {
        char c = s_[pos_];
        if (c == '"') return boost::json::value(boost::json::string(readString()));
        if (c == 't') {
            // The scanner verified the whole literal, so fixed lengths of 4, 5 and 4 skip it.
            pos_ += 4;
            return boost::json::value(true);
        }
        if (c == 'f') {
            pos_ += 5;
            return boost::json::value(false);
        }
        if (c == 'n') {
            pos_ += 4;
            return boost::json::value(nullptr);
        }
        return number();
    }

    boost::json::value number() {
        std::size_t start = pos_;
        bool integer = true;
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            // Digits, signs, '.', 'e' and 'E' are gathered; any '.', 'e' or 'E' makes the number
            // non-integer.
            if (c == '.' || c == 'e' || c == 'E') integer = false;
            else if (!(isDigit(static_cast<unsigned char>(c)) || c == '-' || c == '+')) break;
            ++pos_;
        }
        const char* first = s_.data() + start;
        const char* last = s_.data() + pos_;
        // Integer text tries int64 first, then uint64 for non-negative text beyond int64, and
        // falls back to double when both overflow: 18446744073709551616 becomes a double.
        if (integer) {
            std::int64_t i = 0;
            if (std::from_chars(first, last, i).ec == std::errc()) return boost::json::value(i);
            std::uint64_t u = 0;
            if (*first != '-' && std::from_chars(first, last, u).ec == std::errc()) return boost::json::value(u);
        }
        double d = 0;
        auto [ptr, ec] = std::from_chars(first, last, d);
        (void)ptr;
        // from_chars reports out of range for both overflow and underflow. A negative exponent is
        // taken as underflow, so 1e-400 gives 0.0, 1e400 gives infinity and -1e400 gives negative
        // infinity.
        if (ec == std::errc::result_out_of_range) {
            // Too large or too small for a double; only the sign and size matter to callers.
            bool tiny = std::string_view(first, pos_ - start).find("e-") != std::string_view::npos ||
                        std::string_view(first, pos_ - start).find("E-") != std::string_view::npos;
            d = tiny ? 0.0 : std::numeric_limits<double>::infinity();
            if (*first == '-') d = -d;
        }
        return boost::json::value(d);
    }

    // Reads a string literal at pos_; escapes decoded, invalid UTF-8 and lone surrogates as U+FFFD.
    std::string readString() {
        std::string out;
        // pos_ starts at the opening quote, which is skipped.
        ++pos_;
        for (;;) {
            unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c == '\\') {
                char e = s_[pos_ + 1];
                pos_ += 2;
                switch (e) {
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u': appendEscape(out); break;
                    default: out += e;
                }
                continue;
            }
            if (c < 0x80) {
                out += static_cast<char>(c);
                ++pos_;
                continue;
            }
            // A non-ASCII byte starts a UTF-8 sequence. A valid one is copied whole; an invalid
            // one adds a single U+FFFD and moves on by the length that decode reports.
            utf8::Decoded d = utf8::decode(s_, pos_);
            if (d.valid) out.append(s_.substr(pos_, d.length));
            else appendUTF8(out, 0xFFFD);
            pos_ += d.length;
        }
    }

    // After "\u": four hex digits, paired with a following "\uXXXX" when they form a surrogate pair.
    void appendEscape(std::string& out) {
        char32_t r = readU4(s_, pos_);
        pos_ += 4;
        if (r >= 0xD800 && r < 0xE000) {
            if (r < 0xDC00 && pos_ + 6 <= s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
                bool hex = true;
                for (std::size_t i = 2; i < 6; ++i) hex = hex && isHex(static_cast<unsigned char>(s_[pos_ + i]));
                if (hex) {
                    char32_t low = readU4(s_, pos_ + 2);
                    if (low >= 0xDC00 && low < 0xE000) {
                        pos_ += 6;
                        appendUTF8(out, 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00));
                        return;
                    }
                }
            }
            // A lone or reversed surrogate becomes U+FFFD; a following escape, if any, is then
            // read on its own.
            r = 0xFFFD;
        }
        appendUTF8(out, r);
    }

    // A view: the text must outlive the Builder.
    std::string_view s_;
    std::size_t pos_ = 0;
    std::vector<Frame> frames_;
    // The finished top-level value, set by attach and moved out by build.
    boost::json::value result_;
};

bool onlySpace(std::string_view text) {
    for (char c : text)
        if (!isSpace(static_cast<unsigned char>(c))) return false;
    return true;
}

Reading built(std::string_view text, std::size_t end) {
    Reading r;
    r.outcome = Reading::Outcome::Complete;
    r.end = end;
    // The Builder sees only text up to end, so bytes after the value are not read.
    r.value = Builder(text.substr(0, end)).build();
    return r;
}

Reading invalid(std::string message) {
    Reading r;
    r.outcome = Reading::Outcome::Invalid;
    r.error = std::move(message);
    return r;
}

}  // namespace

Reading readFirst(std::string_view text) {
    Scanner scan;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (scan.step(static_cast<unsigned char>(text[i]))) {
            // End comes on the byte after a scalar, which is not part of the value, so the value
            // spans [0, i). A stray byte like the x in 12x also yields End, and readFirst returns
            // 12 with 2 consumed, ignoring the fault that byte recorded.
            case Scan::End: return built(text, i);
            case Scan::EndObject:
            case Scan::EndArray:
                // A container ends on its closing byte, which belongs to the value.
                if (scan.endTop()) return built(text, i + 1);
                break;
            case Scan::Error: return invalid(scan.errorMessage());
            default: break;
        }
    }
    // A scalar running to the end of the text, like 42, completes only through eof.
    if (scan.eof() == Scan::End) return built(text, text.size());
    Reading r;
    // Any value left unfinished at the end of the text, or with a fault found only there, is
    // reported as Empty or Incomplete, with no message.
    r.outcome = onlySpace(text) ? Reading::Outcome::Empty : Reading::Outcome::Incomplete;
    return r;
}

Reading readDocument(std::string_view text) {
    Scanner scan;
    std::size_t end = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        Scan result = scan.step(static_cast<unsigned char>(text[i]));
        if (result == Scan::Error) return invalid(scan.errorMessage());
        // end is fixed at the first moment the value closes. Later bytes must be white space, or
        // the Error state fails them.
        if (end == std::string_view::npos && scan.endTop())
            end = (result == Scan::EndObject || result == Scan::EndArray) ? i + 1 : i;
    }
    // A fault found at eof is returned as invalid, such as 12x, whose stray last byte only
    // recorded an error; an unfinished value with no message is Empty or Incomplete.
    if (scan.eof() == Scan::Error) {
        if (!scan.errorMessage().empty()) return invalid(scan.errorMessage());
        Reading r;
        r.outcome = onlySpace(text) ? Reading::Outcome::Empty : Reading::Outcome::Incomplete;
        return r;
    }
    // When the value closed only at eof, as a trailing number does, end is still npos and the
    // whole text is used.
    return built(text, end == std::string_view::npos ? text.size() : end);
}

}  // namespace jsonreader
