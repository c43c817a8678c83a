// Scene file output: particle systems through ParticleSystem::save, or streamed particle by
// particle in the same bytes, always via a temporary file and a rename.
#include "sceneWriter.h"

#include "particleSystem.h"
#include "scene/valueText.h"

#include <tinyxml.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h> // Required for: fchmod(), umask()
#include <unistd.h> // Required for: fsync(), unlink()

namespace import {
namespace {

void indent(std::string& out, int depth) { out.append(size_t(depth) * 4, ' '); }

void appendVec4(std::string& out, const Vector4<float>& v) {
    out += "vec4f";
    for (float component : {v.x, v.y, v.z, v.w}) {
        out += ' ';
        valueText::appendFixed(out, component);
    }
}

// One particle element as TiXmlElement::Print lays it out at `depth`, preceded by the line
// break its parent prints before every child element.
void appendParticle(std::string& out, const ParticleSystem::Particle& p, int depth) {
    out += '\n';
    indent(out, depth);
    out += "<particle>\n";
    indent(out, depth + 1);
    out += "<location>";
    appendVec4(out, p.location);
    out += "</location>\n";
    indent(out, depth + 1);
    out += "<color>";
    appendVec4(out, p.color);
    out += "</color>\n";
    indent(out, depth + 1);
    out += "<birth>float ";
    valueText::appendFixed(out, p.birth);
    out += "</birth>\n";
    indent(out, depth);
    out += "</particle>";
}

class StreamPrinter {
public:
    StreamPrinter(FILE* file, const std::map<const TiXmlElement*, ParticleSystem*>& streamed)
        : file_(file), streamed_(streamed) {}

    // TiXmlDocument::Print: every top-level node, each followed by a line break. The root
    // holds at least one streamed system, so it always has element children.
    void printDocument(const TiXmlDocument& document) {
        if (streamed_.empty()) {
            document.Print(file_, 0);
            return;
        }
        for (const TiXmlNode* node = document.FirstChild(); node; node = node->NextSibling()) {
            const TiXmlElement* element = node->ToElement();
            if (element && element == document.RootElement()) printElement(element, 0);
            else node->Print(file_, 0);
            std::fputs("\n", file_);
        }
    }

private:
    // TiXmlElement::Print for an element with more than a lone text child, with the particle
    // elements of a streamed system appended after its own children.
    void printElement(const TiXmlElement* element, int depth) {
        std::string head;
        indent(head, depth);
        head += "<";
        head += element->Value();
        std::fputs(head.c_str(), file_);
        for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
            std::fputs(" ", file_);
            a->Print(file_, depth);
        }
        auto found = streamed_.find(element);
        const bool bStreamed = found != streamed_.end();
        std::fputs(">", file_);
        for (const TiXmlNode* node = element->FirstChild(); node; node = node->NextSibling()) {
            if (!node->ToText()) std::fputs("\n", file_);
            const TiXmlElement* child = node->ToElement();
            if (child && streamed_.count(child)) printElement(child, depth + 1);
            else node->Print(file_, depth + 1);
        }
        if (bStreamed) printParticles(found->second->particles, depth + 1);
        std::string tail = "\n";
        indent(tail, depth);
        tail += "</";
        tail += element->Value();
        tail += ">";
        std::fputs(tail.c_str(), file_);
    }

    void printParticles(const std::vector<ParticleSystem::Particle>& particles, int depth) {
        std::string buffer;
        buffer.reserve(1 << 20);
        for (const ParticleSystem::Particle& p : particles) {
            appendParticle(buffer, p, depth);
            if (buffer.size() > (1 << 20) - 1024) {
                std::fwrite(buffer.data(), 1, buffer.size(), file_);
                buffer.clear();
            }
        }
        std::fwrite(buffer.data(), 1, buffer.size(), file_);
    }

    FILE* file_;
    const std::map<const TiXmlElement*, ParticleSystem*>& streamed_;
};

TiXmlElement* sceneRoot(TiXmlDocument& document) {
    TiXmlElement* root = document.RootElement();
    if (!root) root = static_cast<TiXmlElement*>(document.LinkEndChild(new TiXmlElement("scene")));
    return root;
}

} // namespace

std::string nameFromPath(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    for (char& c : name)
        if (std::isspace(static_cast<unsigned char>(c))) c = '_';
    return name.empty() ? "cloud" : name;
}

ParticleSystem* makeParticleSystem(const std::string& name, const std::vector<Point>& points) {
    // Never deleted: an actor's destructor reports on standard output, as in the viewer.
    ParticleSystem* system = new ParticleSystem;
    system->name = name;
    system->particles.reserve(points.size());
    for (const Point& p : points)
        system->particles.push_back({Vector4<float>(float(p.x), float(p.y), float(p.z), 1.0f),
                                     Vector4<float>(p.r, p.g, p.b, p.a), 0.0f});
    return system;
}

bool prepareScene(const std::string& path, bool bAppend, TiXmlDocument& document,
                  std::string& error) {
    if (bAppend && access(path.c_str(), F_OK) == 0) {
        if (!document.LoadFile(path.c_str())) {
            error = path + ": cannot append: not a readable scene file (" + document.ErrorDesc() +
                    " at line " + std::to_string(document.ErrorRow()) + ")";
            return false;
        }
        sceneRoot(document);
        return true;
    }
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    document.LinkEndChild(new TiXmlElement("scene"));
    return true;
}

bool writeSceneTree(FILE* file, TiXmlDocument& document,
                    const std::vector<ParticleSystem*>& systems) {
    TiXmlElement* root = sceneRoot(document);
    for (ParticleSystem* system : systems) root->LinkEndChild(system->save(root));
    return document.SaveFile(file);
}

bool writeSceneStreaming(FILE* file, TiXmlDocument& document,
                         const std::vector<ParticleSystem*>& systems) {
    TiXmlElement* root = sceneRoot(document);
    std::map<const TiXmlElement*, ParticleSystem*> streamed;
    for (ParticleSystem* system : systems) {
        // The element of the system's properties alone; its particles follow at print time.
        std::vector<ParticleSystem::Particle> particles;
        particles.swap(system->particles);
        TiXmlElement* element = system->save(root);
        particles.swap(system->particles);
        root->LinkEndChild(element);
        streamed[element] = system;
    }
    StreamPrinter(file, streamed).printDocument(document);
    return std::ferror(file) == 0;
}

bool writeSceneAtomically(const std::string& path, TiXmlDocument& document,
                          const std::vector<ParticleSystem*>& systems, bool bStreaming,
                          std::string& error) {
    std::string temporary = path + ".tmp-XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = path + ": cannot create a temporary file beside it: " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; give the scene the permissions a new file would get.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* file = fdopen(fd, "wb");
    bool bWritten = file && (bStreaming ? writeSceneStreaming(file, document, systems)
                                        : writeSceneTree(file, document, systems));
    bWritten = bWritten && std::fflush(file) == 0 && fsync(fd) == 0;
    int writeError = errno;
    bool bClosed = file ? std::fclose(file) == 0 : ::close(fd) == 0;
    if (!bWritten || !bClosed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        if (bWritten && bClosed) writeError = errno;
        error = path + ": cannot write the scene: " + std::strerror(writeError);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace import
