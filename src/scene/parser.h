// An XML reader that follows TinyXML's reading rules to the byte, without building a tree: it
// reports the nodes TinyXML would link, in document order, keeps only the names of the open
// elements, and fails exactly where TinyXML fails, with its message and position.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scene {

// A node's value as it stands in the document: the raw bytes and how TinyXML turns them into
// the node's value.
class RawValue {
public:
    enum Kind {
        Condensed, // a text: entities decoded, white space condensed
        Verbatim,  // CDATA, comments, unknown nodes: the bytes as they are (line ends unified)
    };

    RawValue() = default;
    RawValue(const char* begin, const char* end, Kind kind, bool bUtf8)
        : begin_(begin), end_(end), kind_(kind), bUtf8_(bUtf8) {}

    // The node's value, whole: it may hold NUL bytes that entities like "&#0;" produced.
    std::string value() const;
    // The node's value as TinyXML's const char* accessors give it: up to its first NUL byte.
    std::string text() const;
    // Writes text() into `out`, reusing its storage.
    void text(std::string& out) const;
    // Whether the value consists of white space only (TinyXML drops such text nodes).
    bool isBlank() const;
    bool isCData() const { return kind_ == Verbatim; }

private:
    const char* begin_ = nullptr;
    const char* end_ = nullptr;
    Kind kind_ = Verbatim;
    bool bUtf8_ = false;
};

// What the parser reports. Depths count elements: the document's own nodes have depth 0, the
// root element depth 1, its children depth 2.
class ParseHandler {
public:
    virtual ~ParseHandler() = default;
    // An element's start tag has been read. `tag` points at its '<'.
    virtual void startElement(std::string_view name, int depth, const char* tag) = 0;
    // The element at `depth` has ended. `contentEnd` is where a new last child could be put:
    // after its last child node, or for an empty element ("<a/>") the position of its '/'.
    virtual void endElement(int depth, const char* contentEnd, bool bEmpty) = 0;
    // A text or CDATA node that TinyXML links as a child of the element at depth - 1.
    virtual void text(const RawValue& value, int depth) = 0;
    // A comment, unknown node ("<!DOCTYPE ...>", "<?pi ?>") or declaration, with its value.
    virtual void otherNode(const RawValue& value, int depth) = 0;
};

// The errors TinyXML reports, with its own numbering and texts, and the nesting limit.
enum ParseErrorId {
    ErrorNone = 0,
    ErrorOpeningFile = 2,
    ErrorParsingElement = 3,
    ErrorFailedToReadElementName = 4,
    ErrorReadingElementValue = 5,
    ErrorReadingAttributes = 6,
    ErrorParsingEmpty = 7,
    ErrorReadingEndTag = 8,
    ErrorDocumentEmpty = 12,
    ErrorTooDeep = 100,
};

struct ParseError {
    ParseErrorId id = ErrorNone;
    std::string description;
    int row = 0;    // 1-based; 0 when the error has no position
    int column = 0; // 1-based, tabs to every fourth column
};

// TinyXML's description of an error.
const char* errorDescription(ParseErrorId id);

class Parser {
public:
    // Elements nested deeper than this make the document malformed: TinyXML reads nesting by
    // recursion and runs out of stack long before a file runs out of levels.
    static const int depthLimit = 256;

    explicit Parser(ParseHandler& handler) : handler_(handler) {}

    // Reads a whole document. `text` must be followed by at least four NUL bytes; the document
    // ends at its first NUL byte. Returns false on a malformed document (see error()).
    bool parse(const char* text);

    const ParseError& error() const { return error_; }
    // Where new top-level content can be added after the document's nodes, or null when the
    // document ends inside a node (an unterminated comment, say).
    const char* insertPoint() const { return insertPoint_; }

private:
    struct Attribute {
        std::string_view name;
        std::string value;
    };

    const char* skipWhiteSpace(const char* p) const;
    const char* readContent(const char* p, size_t base);
    const char* readStartTag(const char* p, std::string_view* name, bool* bEmpty);
    const char* readAttribute(const char* p, bool bReport, Attribute* attribute);
    const char* readQuoted(const char* p, char quote, std::string* value) const;
    const char* readText(const char* p);
    const char* readCData(const char* p, int depth);
    const char* readDelimited(const char* p, size_t open, const char* close, int depth);
    const char* readDeclaration(const char* p, std::string* encoding);
    const char* readNode(const char* p, int depth);
    void useEncodingOf(const std::string& encoding);

    void stamp(const char* p) {
        if (p > stamp_) stamp_ = p;
    }
    void fail(ParseErrorId id, const char* at);

    ParseHandler& handler_;
    const char* start_ = nullptr;
    const char* stamp_ = nullptr;    // the furthest position TinyXML has taken a row and column of
    const char* utf8From_ = nullptr; // where its position count switched to UTF-8 rules
    bool bUtf8_ = false;
    bool bEncodingKnown_ = false;
    ParseError error_;
    const char* insertPoint_ = nullptr;
    std::vector<std::string_view> open_; // names of the open elements, outermost first
    std::vector<std::string_view> attributeNames_;
};

} // namespace scene
