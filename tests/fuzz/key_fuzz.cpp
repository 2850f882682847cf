// Fuzzes update-publish's key files: ReadKeyFile of either kind on the input as a file, and the input as a --key
// value, which may be key text pasted in place of a file name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_folder.h"
#include "publisher/key_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = FuzzFolder().File("key");
    PutFile(path, text);
    for (const EKeyKind kind : {EKeyKind::Private, EKeyKind::Public}) {
        std::string key, error;
        ReadKeyFile(path, kind, &key, &error);
    }
    KeyNameShown(text);
    return 0;
}
