// The TinyXML-compatible XML reader: TinyXML's grammar, entity and white-space rules, encoding
// switch and error positions, read in one pass with an explicit stack of open elements.
#include "scene/parser.h"

#include "scene/valueText.h"

#include <cstdint>
#include <cstring>

namespace scene {
namespace {

// Byte classes of TinyXML's reading, looked up by the byte.
struct ByteTables {
    bool space[256] = {};
    bool nameStart[256] = {};
    bool nameChar[256] = {};
    bool plainLegacy[256] = {}; // bytes a text scan steps over one at a time
    bool plainUtf8[256] = {};
    unsigned char utf8Length[256] = {};

    ByteTables() {
        for (int c = 0; c < 256; ++c) {
            space[c] = valueText::isBlank(char(c));
            bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            bool digit = c >= '0' && c <= '9';
            // Bytes from 127 up count as letters: TinyXML cannot tell letters outside ASCII.
            nameStart[c] = alpha || c == '_' || c >= 127;
            nameChar[c] =
                alpha || digit || c == '_' || c == '-' || c == '.' || c == ':' || c >= 127;
            utf8Length[c] = c >= 0xC2 && c <= 0xDF   ? 2
                            : c >= 0xE0 && c <= 0xEF ? 3
                            : c >= 0xF0 && c <= 0xF4 ? 4
                                                     : 1;
            plainLegacy[c] = c != 0 && c != '<' && c != '&';
            plainUtf8[c] = plainLegacy[c] && utf8Length[c] == 1;
        }
    }
};

const ByteTables tables;

inline bool isSpace(char c) { return tables.space[static_cast<unsigned char>(c)]; }
inline unsigned char byte(const char* p) { return static_cast<unsigned char>(*p); }

// TinyXML reads a file with its line ends unified to '\n'; positions here are in the raw file,
// so "\r\n" counts as one character wherever characters are counted.
inline const char* nextChar(const char* p) { return p[0] == '\r' && p[1] == '\n' ? p + 2 : p + 1; }

// Appends one character, '\r' read as the '\n' it stands for; returns the next one.
inline const char* appendChar(const char* p, std::string& out) {
    out += *p == '\r' ? '\n' : *p;
    return nextChar(p);
}

// The end of the n-character UTF-8 unit at p, or null when the document ends inside it.
const char* unitEnd(const char* p, int n) {
    for (int i = 0; i < n; ++i) {
        if (!*p) return nullptr;
        p = nextChar(p);
    }
    return p;
}

bool startsWith(const char* p, const char* prefix) {
    return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

// TinyXML's case-insensitive prefix test, used for ASCII keywords only.
bool startsWithIgnoringCase(const char* p, const char* prefix) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (; *prefix; ++p, ++prefix)
        if (!*p || lower(byte(p)) != lower(static_cast<unsigned char>(*prefix))) return false;
    return true;
}

// The end of the XML name at p, or null when no name starts there.
const char* readName(const char* p) {
    if (!tables.nameStart[byte(p)]) return nullptr;
    while (tables.nameChar[byte(p)]) ++p;
    return p;
}

void utf32ToUtf8(uint64_t code, char* out, int* length) {
    static const unsigned char firstByteMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
    *length = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : code < 0x200000 ? 4 : 0;
    for (int i = *length - 1; i > 0; --i) {
        out[i] = char((code | 0x80) & 0xBF);
        code >>= 6;
    }
    if (*length > 0) out[0] = char(code | firstByteMark[*length]);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A character reference or entity at p ('&'), the way TinyXML reads it: returns the position
// after it and the bytes it stands for in `out` (none for an unknown entity, which TinyXML
// drops along with its '&'), or null when a numeric reference is malformed. The digits are
// those between the last 'x' (or '#') and the first ';', accumulated with TinyXML's 32-bit
// place values.
const char* readEntity(const char* p, bool bUtf8, char* out, int* length) {
    *length = 0;
    if (p[1] == '#' && p[2]) {
        const bool bHex = p[2] == 'x';
        if (bHex && !p[3]) return nullptr;
        const char* semicolon = std::strchr(p + (bHex ? 3 : 2), ';');
        if (!semicolon) return nullptr;
        uint64_t code = 0;
        uint32_t place = 1;
        for (const char* q = semicolon - 1; *q != (bHex ? 'x' : '#'); --q) {
            int digit = bHex ? hexDigit(*q) : (*q >= '0' && *q <= '9' ? *q - '0' : -1);
            if (digit < 0) return nullptr;
            code += uint32_t(place * uint32_t(digit));
            place *= bHex ? 16 : 10;
        }
        if (bUtf8) {
            utf32ToUtf8(code, out, length);
        } else {
            out[0] = char(code);
            *length = 1;
        }
        return semicolon + 1;
    }
    static const struct {
        const char* text;
        char value;
    } named[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& entity : named) {
        if (startsWith(p, entity.text)) {
            out[0] = entity.value;
            *length = 1;
            return p + std::strlen(entity.text);
        }
    }
    return p + 1;
}

// Appends the character at p as TinyXML's GetChar reads it: an entity, a whole UTF-8 unit in
// UTF-8 documents, or one byte. Returns the next position, or null at a malformed entity or a
// unit cut off by the end of the document.
const char* appendUnit(const char* p, bool bUtf8, std::string& out) {
    if (*p == '&') {
        char decoded[4];
        int length = 0;
        p = readEntity(p, bUtf8, decoded, &length);
        out.append(decoded, size_t(length));
        return p;
    }
    int length = bUtf8 ? tables.utf8Length[byte(p)] : 1;
    if (length == 1) return appendChar(p, out);
    const char* end = unitEnd(p, length);
    if (!end) return nullptr;
    while (p < end) p = appendChar(p, out);
    return end;
}

} // namespace

const char* errorDescription(ParseErrorId id) {
    switch (id) {
    case ErrorNone: return "No error";
    case ErrorOpeningFile: return "Failed to open file";
    case ErrorParsingElement: return "Error parsing Element.";
    case ErrorFailedToReadElementName: return "Failed to read Element name";
    case ErrorReadingElementValue: return "Error reading Element value.";
    case ErrorReadingAttributes: return "Error reading Attributes.";
    case ErrorParsingEmpty: return "Error: empty tag.";
    case ErrorReadingEndTag: return "Error reading end tag.";
    case ErrorDocumentEmpty: return "Error document empty.";
    case ErrorTooDeep: return "Error: elements nested deeper than 256 levels.";
    }
    return "Error";
}

// ---------------------------------------------------------------------------------------------
// Node values

std::string RawValue::value() const {
    std::string out;
    const char* p = begin_;
    if (kind_ == Verbatim) {
        while (p < end_) p = appendChar(p, out);
        return out;
    }
    // Leading and trailing white space goes; each inner run becomes one blank.
    bool bSpace = false;
    while (p < end_) {
        if (isSpace(*p)) {
            bSpace = true;
            ++p;
            continue;
        }
        if (bSpace) out += ' ';
        bSpace = false;
        p = appendUnit(p, bUtf8_, out);
    }
    return out;
}

void RawValue::text(std::string& out) const {
    out.clear();
    if (kind_ == Condensed) {
        // Plain texts are their own value: no entity, no line end, no doubled or trailing blank.
        const char* p = begin_;
        while (p < end_ && byte(p) < 0x80 && *p != '&' &&
               (*p > ' ' || (*p == ' ' && p + 1 < end_ && p[1] > ' ')))
            ++p;
        if (p == end_) {
            out.assign(begin_, end_);
            return;
        }
    }
    out = value();
    out.resize(std::strlen(out.c_str()));
}

std::string RawValue::text() const {
    std::string out;
    text(out);
    return out;
}

bool RawValue::isBlank() const {
    // A text starts at its first character that is not white space; only an entity there can
    // stand for white space.
    if (kind_ == Condensed && begin_ < end_ && *begin_ != '&') return false;
    for (char c : value())
        if (!isSpace(c)) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The reader

const char* Parser::skipWhiteSpace(const char* p) const {
    if (!p || !*p) return nullptr;
    if (!bUtf8_) {
        while (isSpace(*p)) ++p;
        return p;
    }
    for (;;) {
        const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
        // UTF-8 byte-order marks and the non-characters U+FFFE and U+FFFF count as white space.
        if (u[0] == 0xEF &&
            ((u[1] == 0xBB && u[2] == 0xBF) || (u[1] == 0xBF && (u[2] == 0xBE || u[2] == 0xBF)))) {
            p += 3;
        } else if (isSpace(*p)) {
            ++p;
        } else {
            return p;
        }
    }
}

void Parser::fail(ParseErrorId id, const char* at) {
    if (error_.id != ErrorNone) return; // the first error stands
    error_.id = id;
    error_.description = errorDescription(id);
    error_.row = error_.column = 0;
    if (!at) return;
    // TinyXML counts rows and columns up to the furthest position it has seen: the error's, or
    // the start of the last node or attribute when that lies further.
    const char* target = at > stamp_ ? at : stamp_;
    int row = 0, column = 0;
    const char* p = start_;
    auto advance = [&p](int characters) {
        for (int i = 0; i < characters; ++i) p = nextChar(p);
    };
    while (p < target) {
        const bool bUtf8 = utf8From_ && p >= utf8From_;
        const unsigned char c = byte(p);
        if (c == '\n' || c == '\r') {
            ++row;
            column = 0;
            p = nextChar(p);
        } else if (c == '\t') {
            ++p;
            column = (column / 4 + 1) * 4;
        } else if (c == 0xEF && bUtf8) {
            const char* second = nextChar(p);
            if (*second && *nextChar(second)) {
                const unsigned char b1 = byte(p + 1), b2 = byte(p + 2);
                const bool bInvisible =
                    (b1 == 0xBB && b2 == 0xBF) || (b1 == 0xBF && (b2 == 0xBE || b2 == 0xBF));
                advance(3);
                if (!bInvisible) ++column;
            } else {
                ++p;
            }
        } else {
            advance(bUtf8 ? tables.utf8Length[c] : 1);
            ++column;
        }
    }
    error_.row = row + 1;
    error_.column = column + 1;
}

bool Parser::parse(const char* text) {
    start_ = stamp_ = text;
    utf8From_ = nullptr;
    bUtf8_ = bEncodingKnown_ = false;
    error_ = ParseError();
    insertPoint_ = nullptr;
    open_.clear();
    if (!*text) {
        fail(ErrorDocumentEmpty, nullptr);
        return false;
    }
    const unsigned char* u = reinterpret_cast<const unsigned char*>(text);
    if (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
        bUtf8_ = bEncodingKnown_ = true;
        utf8From_ = text;
    }
    bool bAnyNode = false;
    const char* p = skipWhiteSpace(text);
    while (p && *p) {
        if (*p != '<') { // TinyXML stops reading at text outside every element
            insertPoint_ = p;
            break;
        }
        bAnyNode = true;
        if (tables.nameStart[byte(p + 1)]) { // "<!..." and "<?..." are other nodes
            open_.clear();
            p = readContent(p, 0);
        } else {
            p = readNode(p, 0);
        }
        insertPoint_ = p;
        p = skipWhiteSpace(p);
    }
    if (error_.id != ErrorNone) return false;
    if (!bAnyNode) {
        fail(ErrorDocumentEmpty, nullptr);
        return false;
    }
    return true;
}

// Reads the element whose start tag is at p with everything in it, and returns the position
// after its end tag, or null when the document is malformed or ends first. Element content is
// read the way TinyXML's ReadValue reads it; nesting is kept in open_ instead of recursion.
const char* Parser::readContent(const char* p, size_t base) {
    bool bStartTag = true; // p is at the '<' of a start tag; otherwise after the last node
    for (;;) {
        if (bStartTag) {
            const int depth = int(open_.size()) + 1;
            if (depth > depthLimit) {
                fail(ErrorTooDeep, p);
                return nullptr;
            }
            std::string_view name;
            bool bEmpty = false;
            const char* tag = p;
            p = readStartTag(p, &name, &bEmpty);
            if (!p) return nullptr;
            handler_.startElement(name, depth, tag);
            if (bEmpty) {
                handler_.endElement(depth, p - 2, true);
                if (open_.size() == base) return p;
            } else {
                open_.push_back(name);
            }
            bStartTag = false;
        }
        const char* nodeEnd = p;
        const char* s = skipWhiteSpace(p);
        if (!s) {
            fail(ErrorReadingElementValue, nullptr);
            return nullptr;
        }
        if (!*s) {
            fail(ErrorReadingEndTag, s);
            return nullptr;
        }
        const int depth = int(open_.size());
        if (*s != '<') {
            stamp(s);
            const char* end = readText(s);
            if (!end) {
                fail(ErrorReadingElementValue, nullptr);
                return nullptr;
            }
            RawValue value(s, end, RawValue::Condensed, bUtf8_);
            if (!value.isBlank()) handler_.text(value, depth + 1);
            p = end;
        } else if (s[1] == '/') {
            std::string_view name = open_.back();
            const char* q = s + 2;
            if (std::strncmp(q, name.data(), name.size()) != 0) {
                fail(ErrorReadingEndTag, s);
                return nullptr;
            }
            q = skipWhiteSpace(q + name.size());
            if (!q || *q != '>') {
                fail(ErrorReadingEndTag, q);
                return nullptr;
            }
            open_.pop_back();
            handler_.endElement(depth, nodeEnd, false);
            p = q + 1;
            if (open_.size() == base) return p;
        } else if (tables.nameStart[byte(s + 1)]) {
            p = s;
            bStartTag = true;
        } else {
            p = readNode(s, depth + 1);
        }
    }
}

// Reads a start tag at p ('<'): its name and attributes (checked, not kept). Returns the
// position after it, or null.
const char* Parser::readStartTag(const char* p, std::string_view* name, bool* bEmpty) {
    stamp(p);
    const char* start = skipWhiteSpace(p + 1);
    const char* end = readName(start);
    if (!end || !*end) {
        fail(ErrorFailedToReadElementName, start);
        return nullptr;
    }
    *name = std::string_view(start, size_t(end - start));
    attributeNames_.clear();
    for (p = end;;) {
        const char* before = p;
        p = skipWhiteSpace(p);
        if (!p || !*p) {
            fail(ErrorReadingAttributes, before);
            return nullptr;
        }
        if (*p == '/') {
            if (p[1] != '>') {
                fail(ErrorParsingEmpty, p + 1);
                return nullptr;
            }
            *bEmpty = true;
            return p + 2;
        }
        if (*p == '>') return p + 1;
        Attribute attribute;
        const char* next = readAttribute(p, true, &attribute);
        if (!next || !*next) {
            fail(ErrorParsingElement, p);
            return nullptr;
        }
        for (std::string_view seen : attributeNames_) {
            if (seen == attribute.name) { // TinyXML refuses an attribute given twice
                fail(ErrorParsingElement, p);
                return nullptr;
            }
        }
        attributeNames_.push_back(attribute.name);
        p = next;
    }
}

// TinyXML's attribute reading: a name, '=', and a quoted or unquoted value. Errors are only
// recorded when `bReport` is set: inside declarations TinyXML fails silently.
const char* Parser::readAttribute(const char* p, bool bReport, Attribute* attribute) {
    p = skipWhiteSpace(p);
    if (!p || !*p) return nullptr;
    stamp(p);
    const char* end = readName(p);
    if (!end || !*end) {
        if (bReport) fail(ErrorReadingAttributes, p);
        return nullptr;
    }
    attribute->name = std::string_view(p, size_t(end - p));
    p = skipWhiteSpace(end);
    if (!p || !*p || *p != '=') {
        if (bReport) fail(ErrorReadingAttributes, p);
        return nullptr;
    }
    p = skipWhiteSpace(p + 1);
    if (!p || !*p) {
        if (bReport) fail(ErrorReadingAttributes, p);
        return nullptr;
    }
    if (*p == '"' || *p == '\'') return readQuoted(p + 1, *p, &attribute->value);
    for (; *p && !isSpace(*p) && *p != '/' && *p != '>'; ++p) {
        if (*p == '"' || *p == '\'') { // a closing quote without an opening one
            if (bReport) fail(ErrorReadingAttributes, p);
            return nullptr;
        }
        attribute->value += *p;
    }
    return p;
}

// A quoted value up to `quote`, entities decoded. Returns the position after the quote, or
// null when the document ends first or right after it.
const char* Parser::readQuoted(const char* p, char quote, std::string* value) const {
    value->clear();
    while (p && *p && *p != quote) p = appendUnit(p, bUtf8_, *value);
    if (!p || !*p) return nullptr;
    ++p;
    return *p ? p : nullptr;
}

// Finds the end of the text that starts at p: the '<' that ends it. Returns null when the
// document ends before, or right after, that '<', or at a malformed character reference.
const char* Parser::readText(const char* p) {
    const bool* plain = bUtf8_ ? tables.plainUtf8 : tables.plainLegacy;
    for (;;) {
        while (plain[byte(p)]) ++p;
        if (*p == '<') return p[1] ? p : nullptr;
        if (!*p) return nullptr;
        if (*p == '&') {
            char decoded[4];
            int length = 0;
            p = readEntity(p, bUtf8_, decoded, &length);
        } else {
            p = unitEnd(p, tables.utf8Length[byte(p)]);
        }
        if (!p) return nullptr;
    }
}

const char* Parser::readNode(const char* p, int depth) {
    if (startsWithIgnoringCase(p, "<?xml")) {
        std::string encoding;
        const char* next = readDeclaration(p, &encoding);
        handler_.otherNode(RawValue(), depth);
        if (depth == 0 && !bEncodingKnown_) useEncodingOf(encoding);
        return next;
    }
    if (startsWith(p, "<!--")) return readDelimited(p, 4, "-->", depth);
    if (startsWith(p, "<![CDATA[")) return readCData(p, depth);
    return readDelimited(p, 1, ">", depth); // anything else is an unknown node
}

// A comment or unknown node: its value runs from `open` characters after p to `close`.
const char* Parser::readDelimited(const char* p, size_t open, const char* close, int depth) {
    stamp(p);
    const char* begin = p + open;
    const char* end = std::strstr(begin, close);
    const char* stop = end ? end : begin + std::strlen(begin);
    handler_.otherNode(RawValue(begin, stop, RawValue::Verbatim, bUtf8_), depth);
    // Unterminated, it runs to the end of the document, which ends the parent as well.
    return end ? end + std::strlen(close) : nullptr;
}

const char* Parser::readCData(const char* p, int depth) {
    stamp(p);
    const char* begin = p + 9;
    const char* end = std::strstr(begin, "]]>");
    const char* stop = end ? end : begin + std::strlen(begin);
    handler_.text(RawValue(begin, stop, RawValue::Verbatim, bUtf8_), depth);
    if (!end || !end[3]) return nullptr;
    return end + 3;
}

// An XML declaration: "<?xml" and attributes up to '>'. TinyXML reads version, encoding and
// standalone as attributes and steps over anything else; it fails silently, without an error.
const char* Parser::readDeclaration(const char* p, std::string* encoding) {
    stamp(p);
    p += 5;
    while (p && *p) {
        if (*p == '>') return p + 1;
        p = skipWhiteSpace(p);
        if (!p || !*p) break;
        Attribute attribute;
        if (startsWithIgnoringCase(p, "version") || startsWithIgnoringCase(p, "standalone")) {
            p = readAttribute(p, false, &attribute);
        } else if (startsWithIgnoringCase(p, "encoding")) {
            p = readAttribute(p, false, &attribute);
            *encoding = attribute.value;
        } else {
            while (*p && *p != '>' && !isSpace(*p)) ++p;
        }
    }
    return nullptr;
}

// The first declaration of a document without a byte-order mark settles its encoding.
void Parser::useEncodingOf(const std::string& encoding) {
    const char* name = encoding.c_str();
    bEncodingKnown_ = true;
    if (!*name || startsWithIgnoringCase(name, "UTF-8") || startsWithIgnoringCase(name, "UTF8")) {
        bUtf8_ = true;
        utf8From_ = stamp_;
    }
}

} // namespace scene
