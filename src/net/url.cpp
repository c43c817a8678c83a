// URLs as the network library takes them: which ones it reads, and how they are shown.
#include "net/url.h"

#include <algorithm>
#include <cctype>

namespace net {
namespace {

// Takes URLs apart with plain string searches and keeps no state between calls. A scheme test that
// ignores case gives the offset just past "://", and the validity check, the display form and the
// server name all work from that offset. withoutQueries stands apart: it scans free text for
// "://", so it needs no valid URL. Prefixes handed to startsWithNoCase must be lower case, since
// only the text is lowered.
bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// Where the part after "scheme://" starts, or npos when there is no such scheme.
size_t authorityStart(const std::string& url) {
    if (startsWithNoCase(url, "http://")) return 7;
    if (startsWithNoCase(url, "https://")) return 8;
    return std::string::npos;
}

} // namespace

bool isHttpUrl(const std::string& text) { return authorityStart(text) != std::string::npos; }

std::string urlProblem(const std::string& url) {
    const size_t start = authorityStart(url);
    if (start == std::string::npos) return "only http:// and https:// URLs can be read";
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return "the URL holds a blank or a control character";
    const size_t end = url.find_first_of("/?#", start);
    // With no delimiter, end is npos and the huge length is clamped by substr to the rest of the
    // URL.
    const std::string authority = url.substr(start, end - start);
    const size_t at = authority.rfind('@');
    const std::string host = at == std::string::npos ? authority : authority.substr(at + 1);
    if (host.empty() || host[0] == ':') return "the URL names no host";
    return "";
}

std::string urlForMessages(const std::string& url) {
    // The query goes first, so that a '/' or '@' inside it cannot be taken for part of the
    // authority.
    std::string shown = url.substr(0, url.find_first_of("?#"));
    const size_t start = authorityStart(shown);
    if (start == std::string::npos) return shown;
    const size_t end = std::min(shown.find('/', start), shown.size());
    const size_t at = shown.rfind('@', end);
    if (at != std::string::npos && at >= start) shown.erase(start, at + 1 - start);
    return shown;
}

std::string serverOf(const std::string& url) {
    const size_t start = authorityStart(url);
    if (start == std::string::npos) return "";
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    std::string authority = url.substr(start, end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    for (char& c : authority) c = char(std::tolower(static_cast<unsigned char>(c)));
    // A port follows the last colon outside an IPv6 address's brackets.
    const size_t colon = authority.rfind(':');
    // In "[::1]" a bracket follows the last colon, so there is no port; in "[::1]:8080" none does.
    const bool bPort =
        colon != std::string::npos && authority.find(']', colon) == std::string::npos;
    const std::string scheme = start == 8 ? "https" : "http";
    if (!bPort) authority += start == 8 ? ":443" : ":80";
    return scheme + "://" + authority;
}

std::string withoutQueries(const std::string& text) {
    std::string result;
    bool bInUrl = false, bCutting = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool bBlank = std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'';
        if (bBlank) bInUrl = bCutting = false;
        if (!bInUrl && text.compare(i, 3, "://") == 0) bInUrl = true;
        if (bInUrl && (c == '?' || c == '#')) bCutting = true;
        if (!bCutting) result += c;
    }
    return result;
}

} // namespace net
