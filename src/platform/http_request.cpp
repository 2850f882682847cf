// The download's fixed request headers, shared by both HTTP clients.
#include "platform/http_request.h"

std::string DownloadHeaderBlock(int32_t startOffset)
{
    std::string block = "Accept: */*\n"
                        "Accept-Language: zh-cn\n"
                        "Accept-Encoding: gzip, deflate\n"
                        "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";
    if (startOffset >= 1)
        block += "\nRange:bytes=" + std::to_string(startOffset) + "-";
    return block;
}
