// Scene file output in TinyXML's printed layout: four blanks of indentation a level, elements
// with one text child on one line, every other child element on a line of its own.
#include "scene/writer.h"

#include "scene/valueText.h"

namespace scene {
namespace {

const size_t flushSize = 1 << 20;

void indent(std::string& out, int depth) { out.append(size_t(depth) * 4, ' '); }

// An element holding only a text: "<KEY>text</KEY>" on a line of its own.
void appendTextElement(std::string& out, int depth, const std::string& name,
                       const std::string& text) {
    out += '\n';
    indent(out, depth);
    out += '<';
    out += name;
    out += '>';
    appendEscaped(out, text);
    out += "</";
    out += name;
    out += '>';
}

void appendParticle(std::string& out, const Particle& particle) {
    out += "\n        <particle>\n            <location>";
    valueText::appendFloats(out, "vec4f", &particle.location.x, 4);
    out += "</location>\n            <color>";
    valueText::appendFloats(out, "vec4f", &particle.color.x, 4);
    out += "</color>\n            <birth>";
    valueText::appendFloats(out, "float", &particle.birth, 1);
    out += "</birth>\n        </particle>";
}

} // namespace

void appendEscaped(std::string& out, const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (u < 32) {
                out += "&#x";
                out += hex[u >> 4];
                out += hex[u & 15];
                out += ';';
            } else {
                out += c;
            }
        }
    }
}

void Writer::beginDocument(const std::string& rootName) {
    rootName_ = rootName;
    append("<?xml version=\"1.0\" ?>\n<" + rootName);
    bRootOpen_ = true;
    bRootHasActor_ = false;
}

void Writer::writeActor(const std::string& name, const std::string& typeKey,
                        const std::vector<Property>& properties, const Particle* particles,
                        size_t count) {
    if (bRootOpen_ && !bRootHasActor_) buffer_ += '>';
    bRootHasActor_ = true;
    // A value holding a double quote goes in single quotes (escaped all the same).
    const char quote = name.find('"') == std::string::npos ? '"' : '\'';
    buffer_ += "\n    <Actor name=";
    buffer_ += quote;
    appendEscaped(buffer_, name);
    buffer_ += quote;
    buffer_ += '>';
    appendEscaped(buffer_, typeKey);
    if (properties.empty() && count == 0) { // a lone text child stays on the element's line
        buffer_ += "</Actor>";
        return;
    }
    for (const Property& property : properties)
        appendTextElement(buffer_, 2, property.key, property.text);
    for (size_t i = 0; i < count; ++i) {
        appendParticle(buffer_, particles[i]);
        flushIfFull();
    }
    buffer_ += "\n    </Actor>";
    flushIfFull();
}

void Writer::endDocument() {
    if (bRootOpen_) append(bRootHasActor_ ? "\n</" + rootName_ + ">\n" : " />\n");
    bRootOpen_ = false;
}

void Writer::append(const std::string& text) {
    buffer_ += text;
    flushIfFull();
}

void Writer::flushIfFull() {
    if (buffer_.size() < flushSize) return;
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) bFailed_ = true;
    buffer_.clear();
}

bool Writer::finish() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
        bFailed_ = true;
    buffer_.clear();
    return !bFailed_ && std::ferror(file_) == 0;
}

} // namespace scene
