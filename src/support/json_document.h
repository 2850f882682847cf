// JSON reading and writing by JSON Pointer paths, with a defined default for every read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <rapidjson/fwd.h>

// One parsed document, read and written by pointer paths such as "/File/0/MD5". Reads never fail: a missing
// member, a value of another type or an absent document gives the empty text or 0.
class CJsonDocument {
public:
    CJsonDocument();
    ~CJsonDocument();
    CJsonDocument(const CJsonDocument&) = delete;
    CJsonDocument& operator=(const CJsonDocument&) = delete;

    // Replaces the document. The empty text gives a null root; anything that is not exactly one JSON value
    // leaves no document and returns false.
    bool Parse(const std::string& text);

    // A string's text; null or missing gives ""; any other value gives its compact JSON text.
    std::string GetString(const std::string& path) const;
    // A string's text or a number's decimal form; everything else gives "".
    std::string GetText(const std::string& path) const;
    // A 32-bit integer, or the leading decimal number of a string; everything else gives 0.
    int32_t GetInt(const std::string& path) const;
    // A non-negative whole number up to 2^63 - 1; -1 for anything else, a missing member among them.
    int64_t GetCount(const std::string& path) const;
    // The element count of an array; everything else gives 0.
    int GetArraySize(const std::string& path) const;
    // Creates the path where needed and stores a string there; a member that exists keeps its place.
    void SetString(const std::string& path, const std::string& value);
    // As SetString, storing a 32-bit integer (the release tooling writes numbers with it).
    void SetInt(const std::string& path, int32_t value);

private:
    const rapidjson::Value* Find(const std::string& path) const;

    std::unique_ptr<rapidjson::Document> Document;
};
