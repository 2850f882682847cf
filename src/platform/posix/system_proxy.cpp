// The check's proxy on Linux: libcurl reads http_proxy, https_proxy and no_proxy itself.
#include "platform/system_proxy.h"

void UseSystemProxy(CURL*, const std::string&)
{
}
