// The download's fixed request headers and the scheme test, shared by both HTTP clients.
#include "platform/http_request.h"

#include <cctype>

std::string DownloadHeaderBlock(int64_t startOffset)
{
    std::string block = "Accept: */*\n"
                        "Accept-Language: zh-cn\n"
                        "Accept-Encoding: gzip, deflate\n"
                        "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";
    if (startOffset >= 1)
        block += "\nRange:bytes=" + std::to_string(startOffset) + "-";
    return block;
}

bool IsHttpsUrl(const std::string& url)
{
    const std::string scheme = "https://";
    if (url.size() < scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    return true;
}
