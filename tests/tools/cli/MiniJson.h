// A strict little JSON reader for tests: it parses the command line's output into a tree
// so tests check structure and values rather than substrings. Throws on malformed input.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrion::test {

// One parsed JSON node: `type` says which of the other fields holds the value, and the rest keep
// their defaults. Objects keep members in a sorted map, so `keyOrder` is the only record of the
// order in which keys appeared.
struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0.0;
    bool isInteger = false;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;
    std::vector<std::string> keyOrder;

    // Throws std::out_of_range both when this node is not an object and when the key is absent, so
    // a test fails loudly instead of reading a default node.
    const JsonValue& operator[](const std::string& key) const {
        auto it = members.find(key);
        if (type != Type::Object || it == members.end())
            throw std::out_of_range("no key " + key);
        return it->second;
    }
    // items.at throws std::out_of_range for an index past the end, and also for any non-array
    // node, since its items stay empty.
    const JsonValue& operator[](size_t i) const { return items.at(i); }
    // Accepts only numbers written without '.', 'e' or 'E', so "3" passes and "3.0" throws even
    // though both parse to the same double.
    long long Int() const {
        if (type != Type::Number || !isInteger)
            throw std::runtime_error("not an integer");
        return static_cast<long long>(number);
    }
    // Not checked against `type`: any non-object has no members, so it reports false.
    bool Has(const std::string& key) const { return members.count(key) != 0; }
};

// Recursive-descent reader over one string; `pos_` is the only moving state and every helper
// advances it past what it consumed.
class JsonParser {
public:
    // The whole text must be exactly one value; only whitespace may follow it, so "1 2" throws
    // "trailing characters".
    static JsonValue Parse(const std::string& text) {
        JsonParser p(text);
        JsonValue v = p.Value();
        p.Space();
        if (p.pos_ != text.size())
            throw std::runtime_error("trailing characters");
        return v;
    }

private:
    // Keeps a reference to `text`, which therefore has to outlive the parser; Parse guarantees
    // that by keeping the parser local.
    explicit JsonParser(const std::string& text) : s_(text) {}

    void Space() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
            ++pos_;
    }
    // Skips whitespace first, so callers can look at the next meaningful character; running out of
    // input is an error rather than a sentinel.
    char Peek() {
        Space();
        if (pos_ >= s_.size())
            throw std::runtime_error("unexpected end");
        return s_[pos_];
    }
    void Expect(char c) {
        if (Peek() != c)
            throw std::runtime_error(std::string("expected ") + c + " at " + std::to_string(pos_));
        ++pos_;
    }
    // Does not skip whitespace itself; Value calls it only after Peek has already done so.
    bool Literal(const char* word) {
        const std::string w(word);
        if (s_.compare(pos_, w.size(), w) != 0)
            return false;
        pos_ += w.size();
        return true;
    }
    std::string String() {
        Expect('"');
        std::string out;
        while (true) {
            if (pos_ >= s_.size())
                throw std::runtime_error("unterminated string");
            const char c = s_[pos_++];
            if (c == '"')
                break;
            // JSON forbids unescaped characters below 0x20 inside strings, so a writer that leaves
            // a tab or newline raw fails here.
            if (static_cast<unsigned char>(c) < 0x20)
                throw std::runtime_error("raw control character");
            if (c != '\\') {
                out += c;
                continue;
            }
            const char e = s_.at(pos_++);
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    const unsigned code = std::stoul(s_.substr(pos_, 4), nullptr, 16);
                    pos_ += 4;
                    if (code >= 0x80)
                        throw std::runtime_error("test reader keeps to ASCII escapes");
                    out += static_cast<char>(code);
                    break;
                }
                default:
                    throw std::runtime_error("bad escape");
            }
        }
        return out;
    }
    JsonValue Value() {
        JsonValue v;
        const char c = Peek();
        if (c == '{') {
            ++pos_;
            v.type = JsonValue::Type::Object;
            if (Peek() == '}')
                return ++pos_, v;
            do {
                const std::string key = String();
                Expect(':');
                if (v.members.count(key))
                    throw std::runtime_error("duplicate key " + key);
                v.keyOrder.push_back(key);
                v.members[key] = Value();
            } while (Peek() == ',' && ++pos_);
            Expect('}');
        } else if (c == '[') {
            ++pos_;
            v.type = JsonValue::Type::Array;
            if (Peek() == ']')
                return ++pos_, v;
            do {
                v.items.push_back(Value());
            } while (Peek() == ',' && ++pos_);
            Expect(']');
        } else if (c == '"') {
            v.type = JsonValue::Type::String;
            v.text = String();
        } else if (Literal("true")) {
            v.type = JsonValue::Type::Bool;
            v.boolean = true;
        } else if (Literal("false")) {
            v.type = JsonValue::Type::Bool;
        } else if (Literal("null")) {
            v.type = JsonValue::Type::Null;
        } else {
            // Gathers any run of sign, digit, dot and exponent characters; only emptiness is
            // rejected, and strtod reads the longest valid prefix.
            const size_t start = pos_;
            while (pos_ < s_.size() &&
                   std::string("+-0123456789.eE").find(s_[pos_]) != std::string::npos)
                ++pos_;
            const std::string number = s_.substr(start, pos_ - start);
            if (number.empty())
                throw std::runtime_error("unexpected character at " + std::to_string(start));
            v.type = JsonValue::Type::Number;
            // Integer means no fraction or exponent marker, e.g. "-42" is an integer and "1e3" is
            // not.
            v.isInteger = number.find_first_of(".eE") == std::string::npos;
            v.number = std::strtod(number.c_str(), nullptr);
        }
        return v;
    }

    const std::string& s_;
    size_t pos_ = 0;
};

}  // namespace kestrion::test
