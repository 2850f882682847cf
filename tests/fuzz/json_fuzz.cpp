// Fuzzes CJsonDocument: parsing, then every read and a write on paths taken from the input itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/json_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    CJsonDocument document;
    document.Parse(input);
    // Every line of the input is also tried as a pointer path, with and without a leading slash.
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(start, end - start);
        for (const std::string& path : {line, "/" + line}) {
            document.GetString(path);
            document.GetText(path);
            document.GetInt(path);
            document.GetArraySize(path);
            document.SetString(path, line);
        }
        start = end + 1;
    }
    document.GetString("");
    return 0;
}
