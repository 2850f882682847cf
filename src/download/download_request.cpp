// The download's fixed request headers and its elapsed-time rule, shared by both HTTP clients.
#include "download/download_request.h"

#include "support/number_text.h"

std::string DownloadHeaderBlock(int32_t startOffset)
{
    std::string block = "Accept: */*\n"
                        "Accept-Language: zh-cn\n"
                        "Accept-Encoding: gzip, deflate\n"
                        "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";
    if (startOffset >= 1)
        block += "\nRange:bytes=" + IntToString(startOffset) + "-";
    return block;
}

int32_t ReportedElapsed(uint32_t startTick, uint32_t now)
{
    const auto elapsed = static_cast<int32_t>(now - startTick);
    return elapsed == 0 ? 10 : elapsed;
}
