// URLs as the network library takes them: which ones it reads, and how they are shown.
#pragma once

#include <string>

namespace net {

// Whether `text` names an object on a web server (http:// or https://, any case), as opposed to
// a path on disk.
bool isHttpUrl(const std::string& text);

// Why `url` cannot be read by the network library, or empty when it can: the scheme must be
// http or https and a host must follow it, with no blanks or control characters anywhere.
std::string urlProblem(const std::string& url);

// `url` as messages and logs show it: without the query string and the fragment, which may hold
// a signature, and without a user name and password.
std::string urlForMessages(const std::string& url);

// The server that `url` names, as "scheme://host:port" in lower case (the scheme's port when
// none is given), without a user name or password; empty when it is no http(s) URL.
std::string serverOf(const std::string& url);

// `text` with the query string and fragment cut from every URL in it (libcurl's messages may
// quote one).
std::string withoutQueries(const std::string& text);

} // namespace net
