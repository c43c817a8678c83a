// URLs: which ones are read, and how messages show them (never with a query string, which may
// hold a signature, nor with a password).
#include "net/url.h"

#include <gtest/gtest.h>

#include <string>

TEST(Url, TellsWebObjectsFromPathsAndRefusesWhatCannotBeRead) {
    struct Case {
        std::string text;
        bool bUrl;
        std::string problem; // a word of the reason, empty when it can be read
    } cases[] = {
        {"https://host/scan.copc.laz", true, ""},   {"HTTP://host:8080/a/b.laz?x=1", true, ""},
        {"http://user:secret@host/a", true, ""},    {"scan.copc.laz", false, "only http"},
        {"/data/http://x", false, "only http"},     {"ftp://host/scan.laz", false, "only http"},
        {"file:///etc/passwd", false, "only http"}, {"https://", true, "no host"},
        {"https:///path", true, "no host"},         {"http://user@/path", true, "no host"},
        {"https://host/a b.laz", true, "blank"},    {"https://host/a\nb.laz", true, "control"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(net::isHttpUrl(c.text), c.bUrl) << c.text;
        const std::string problem = net::urlProblem(c.text);
        if (c.problem.empty())
            EXPECT_EQ(problem, "") << c.text;
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
    }
}

TEST(Url, MessagesShowNoQueryFragmentOrPassword) {
    struct Case {
        std::string url, shown;
    } cases[] = {
        {"https://bucket.s3.amazonaws.com/scan.copc.laz?X-Amz-Signature=abc&X-Amz-Expires=60",
         "https://bucket.s3.amazonaws.com/scan.copc.laz"},
        {"https://acct.blob.core.windows.net/c/scan.laz?sv=2022&sig=SECRET%3D",
         "https://acct.blob.core.windows.net/c/scan.laz"},
        {"http://host/a.laz#frag", "http://host/a.laz"},
        {"http://host/a.laz", "http://host/a.laz"},
        {"https://user:pw@host:443/a.laz?sig=1", "https://host:443/a.laz"},
        {"https://host/a@b.laz", "https://host/a@b.laz"},
        {"https://host?sig=1", "https://host"},
    };
    for (const Case& c : cases) EXPECT_EQ(net::urlForMessages(c.url), c.shown) << c.url;
}

TEST(Url, QueriesAreCutFromEveryUrlInAText) {
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"Protocol \"ftp\" not supported: ftp://h/x?sig=SECRET",
         "Protocol \"ftp\" not supported: ftp://h/x"},
        {"from https://a/b?s=1 to 'http://c/d?t=2#f' done",
         "from https://a/b to 'http://c/d' done"},
        {"what? no URL here", "what? no URL here"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(net::withoutQueries(c.text), c.shown) << c.text;
}

// Requests in flight are limited per server, whichever of its files they are for.
TEST(Url, NamesTheServer) {
    struct Case {
        std::string url, server;
    } cases[] = {
        {"https://Bucket.S3.amazonaws.com/a/b.laz?sig=1", "https://bucket.s3.amazonaws.com:443"},
        {"http://host/a", "http://host:80"},
        {"HTTP://host:8080?x", "http://host:8080"},
        {"https://user:pw@host:8443/a", "https://host:8443"},
        {"http://[::1]/a", "http://[::1]:80"},
        {"http://[::1]:81/a", "http://[::1]:81"},
        {"ftp://host/a", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(net::serverOf(c.url), c.server) << c.url;
}
