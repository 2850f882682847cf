// Windows' proxy and bypass lists as the check reads them: which proxy a request takes, and which hosts skip it.
#include <gtest/gtest.h>

#include "platform/proxy_list.h"

namespace {

// An entry without a scheme= prefix serves as the common one. In "https=;common:3128" the https
// entry is empty, so the request falls through to common:3128; a list that names other schemes
// only, like "ftp=f:21;http=h1:1" for https, gives an empty string.
TEST(ProxyList, EachSchemeTakesItsOwnEntryThenTheCommonOneThenSocks)
{
    struct Case {
        const char* List;
        const char* Scheme;
        const char* Proxy;
    };
    const Case cases[] = {
        {"proxy.corp:8080", "http", "http://proxy.corp:8080"},
        {"proxy.corp:8080", "https", "http://proxy.corp:8080"},
        {"proxy.corp", "http", "http://proxy.corp:80"}, // WinINet's default port, not libcurl's 1080
        {"http=h1:1;https=h2:2", "https", "http://h2:2"},
        {"HTTP=h1:1 https=h2:2", "http", "http://h1:1"},
        {"ftp=f:21;http=h1:1", "https", ""},
        {"ftp=f:21;socks=s:1080", "https", "socks4://s:1080"},
        {"socks=s;http=h1:1", "http", "http://h1:1"},
        {"https=;common:3128", "https", "http://common:3128"},
        {"[::1]:8080", "http", "http://[::1]:8080"},
        {"[::1]", "http", "http://[::1]:80"},
        {"http://user:pw@p:3128", "http", "http://user:pw@p:3128"},
        {"", "http", ""},
        {" ; ", "http", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.Proxy, ProxyForScheme(c.List, c.Scheme)) << c.List << " for " << c.Scheme;
}

// A pattern has to cover the whole host name: "*.example.com" needs the dot, so example.com itself
// goes through the proxy.
TEST(ProxyList, BypassListMatchesAsWinInetDoes)
{
    struct Case {
        const char* List;
        const char* Host;
        bool Direct;
    };
    // The row of many stars guards the matcher's running time: the host has no b, so one that
    // retries every split between the stars would seem to hang here.
    const Case cases[] = {
        {"*.example.com", "updates.example.com", true},
        {"*.example.com", "example.com", false},
        {"*.EXAMPLE.com", "Updates.Example.COM", true},
        {"updates.example.com", "cdn.updates.example.com", false},
        {"192.168.*", "192.168.1.20", true},
        {"192.168.*", "10.0.0.1", false},
        {"a.test;*.corp b.test", "x.corp", true},
        {"http://*.corp", "x.corp", true},
        {"<local>", "intranet", true},
        {"<local>", "intranet.corp", false},
        {"*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"", "localhost", true}, // loopback always goes direct ...
        {"", "127.0.0.1", true},
        {"", "[::1]", true},
        {"<-loopback>", "127.0.0.1", false}, // ... unless the list takes that back
        {"<-loopback>;127.*", "127.0.0.1", true},
        {"", "updates.example.com", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.Direct, BypassesProxy(c.List, c.Host)) << c.List << " for " << c.Host;
}

// All up to the @ goes, user name included, while a scheme in front stays; an address without a
// scheme is stripped too.
TEST(ProxyList, TheLogNeverShowsCredentials)
{
    EXPECT_EQ("http://p:3128", ProxyForLog("http://user:secret@p:3128"));
    EXPECT_EQ("http://p:3128", ProxyForLog("http://p:3128"));
    EXPECT_EQ("p:1", ProxyForLog("u:pw@p:1"));
}

} // namespace
