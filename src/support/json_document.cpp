// CJsonDocument on RapidJSON: strict parsing, pointer lookups with defaults and the compact writer.
#include "support/json_document.h"

#include <cstdio>
#include <utility>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/reader.h>
#include <rapidjson/writer.h>

#include "support/text_capacity.h"

namespace {

// A file list is four levels deep. Every walk over a document (the parser, the compact writer) recurses once
// per level, so a text nested deeper than this is refused as not parseable: a few hundred kilobytes of
// brackets would otherwise overflow a worker thread's stack.
const int MaxNestingDepth = 512;

// A file record is 11 values (the object, five names, five values), so 500,000 files need 5.5 million. A
// parsed value takes 16 bytes and the parse holds each twice, so a document past this count is refused: a
// long answer of tiny values ("[0,0,0,...") would otherwise grow to 17 times its size and exhaust the
// 32-bit program's address space.
const size_t MaxValueCount = size_t{1} << 23;

// Passes the reader's events on to the document and stops the parse at the first value past either limit.
class CBoundedHandler {
public:
    explicit CBoundedHandler(rapidjson::Document& document) : Document(document) {}

    bool Null() { return Count() && Document.Null(); }
    bool Bool(bool value) { return Count() && Document.Bool(value); }
    bool Int(int value) { return Count() && Document.Int(value); }
    bool Uint(unsigned value) { return Count() && Document.Uint(value); }
    bool Int64(int64_t value) { return Count() && Document.Int64(value); }
    bool Uint64(uint64_t value) { return Count() && Document.Uint64(value); }
    bool Double(double value) { return Count() && Document.Double(value); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy)
    {
        return Count() && Document.RawNumber(text, length, copy);
    }
    bool String(const char* text, rapidjson::SizeType length, bool copy)
    {
        return Count() && Document.String(text, length, copy);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy)
    {
        return Count() && Document.Key(text, length, copy);
    }
    bool StartObject() { return Enter() && Document.StartObject(); }
    bool EndObject(rapidjson::SizeType count)
    {
        --Depth;
        return Document.EndObject(count);
    }
    bool StartArray() { return Enter() && Document.StartArray(); }
    bool EndArray(rapidjson::SizeType count)
    {
        --Depth;
        return Document.EndArray(count);
    }

private:
    bool Count() { return ++Values <= MaxValueCount; }
    bool Enter() { return Count() && ++Depth <= MaxNestingDepth; }

    rapidjson::Document& Document;
    size_t Values = 0;
    int Depth = 0;
};

// The strict reader with default settings into the document, within the limits; false for any error.
bool ParseInto(rapidjson::Document& document, const char* text)
{
    bool parsed = false;
    auto generator = [&parsed, text](rapidjson::Document& target) {
        rapidjson::StringStream stream(text);
        CBoundedHandler handler(target);
        rapidjson::Reader reader;
        parsed = !reader.Parse(stream, handler).IsError();
        return parsed;
    };
    document.Populate(generator);
    return parsed;
}

// The compact writer's text stops growing here; the text of a longer object or array is cut and no longer
// parses. Numbers can write longer than they read (9e20 as 900000000000000000000.0), so a document within the
// value limit could otherwise write several times the largest answer the check keeps.
const size_t MaxCompactBytes = size_t{128} << 20;
static_assert(MaxCompactBytes % FirstTextCapacity == 0 && (MaxCompactBytes & (MaxCompactBytes - 1)) == 0,
              "the text's capacity doubles onto the bound exactly");

// The compact writer's output stream, never holding a block larger than the bound.
class CBoundedText {
public:
    using Ch = char;

    void Put(char c)
    {
        if (Text.size() == MaxCompactBytes)
            return;
        if (Text.size() == Text.capacity())
            ReserveInPowersOfTwo(&Text, Text.size() + 1);
        Text.push_back(c);
    }
    void Flush() {}

    std::string Text;
};

std::string CompactJson(const rapidjson::Value& value)
{
    CBoundedText output;
    rapidjson::Writer<CBoundedText> writer(output);
    value.Accept(writer);
    return std::move(output.Text);
}

// Texts end at their first NUL byte, also when the JSON spelled one as \u0000.
std::string StringText(const rapidjson::Value& value)
{
    return std::string(value.GetString());
}

std::string FixedSixDecimals(double value)
{
    int length = std::snprintf(nullptr, 0, "%f", value);
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::snprintf(buffer.data(), buffer.size(), "%f", value);
    return std::string(buffer.data());
}

// Skips blanks (0x20 only), takes one optional sign and the digits after it; wraps like 32-bit arithmetic.
int32_t LeadingDecimal(const char* text)
{
    while (*text == ' ')
        ++text;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = (*text++ == '-');
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10u + static_cast<uint32_t>(*text - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// SetString pads arrays with nulls up to an index it creates; past this index it does nothing, so that a path
// such as "/99999999" cannot exhaust memory.
const rapidjson::SizeType MaxCreatedIndex = 65535;

// Whether SetString may create the path: a valid pointer that builds neither a huge array nor a chain of
// values deeper than a parsed document may be, which the writer could not walk.
bool IsCreatable(const rapidjson::Pointer& pointer)
{
    if (!pointer.IsValid() || pointer.GetTokenCount() >= static_cast<size_t>(MaxNestingDepth))
        return false;
    for (size_t i = 0; i < pointer.GetTokenCount(); ++i) {
        const rapidjson::SizeType index = pointer.GetTokens()[i].index;
        if (index != rapidjson::kPointerInvalidIndex && index > MaxCreatedIndex)
            return false;
    }
    return true;
}

} // namespace

CJsonDocument::CJsonDocument() : Document(std::make_unique<rapidjson::Document>()) {}

CJsonDocument::~CJsonDocument() = default;

bool CJsonDocument::Parse(const std::string& text)
{
    Document = std::make_unique<rapidjson::Document>();
    if (text.c_str()[0] == '\0')
        return true;
    if (!ParseInto(*Document, text.c_str())) {
        Document.reset();
        return false;
    }
    return true;
}

const rapidjson::Value* CJsonDocument::Find(const std::string& path) const
{
    if (!Document || path.empty())
        return nullptr;
    rapidjson::Pointer pointer(path.data(), path.size());
    if (!pointer.IsValid())
        return nullptr;
    return pointer.Get(*Document);
}

std::string CJsonDocument::GetString(const std::string& path) const
{
    const rapidjson::Value* value = path.empty() && Document ? Document.get() : Find(path);
    if (!value || value->IsNull())
        return std::string();
    if (value->IsString())
        return StringText(*value);
    return CompactJson(*value);
}

std::string CJsonDocument::GetText(const std::string& path) const
{
    const rapidjson::Value* value = Find(path);
    if (!value)
        return std::string();
    if (value->IsString())
        return StringText(*value);
    if (value->IsInt())
        return std::to_string(value->GetInt());
    if (value->IsDouble())
        return FixedSixDecimals(value->GetDouble());
    if (value->IsInt64())
        return std::to_string(value->GetInt64());
    return std::string();
}

int32_t CJsonDocument::GetInt(const std::string& path) const
{
    const rapidjson::Value* value = Find(path);
    if (!value)
        return 0;
    if (value->IsInt())
        return value->GetInt();
    if (value->IsString())
        return LeadingDecimal(value->GetString());
    return 0;
}

int64_t CJsonDocument::GetCount(const std::string& path) const
{
    const rapidjson::Value* value = Find(path);
    if (!value || !value->IsInt64() || value->GetInt64() < 0)
        return -1;
    return value->GetInt64();
}

int CJsonDocument::GetArraySize(const std::string& path) const
{
    const rapidjson::Value* value = Find(path);
    return value && value->IsArray() ? static_cast<int>(value->Size()) : 0;
}

void CJsonDocument::SetString(const std::string& path, const std::string& value)
{
    if (!Document || path.empty())
        return;
    rapidjson::Pointer pointer(path.data(), path.size());
    if (!IsCreatable(pointer))
        return;
    std::string text(value.c_str());
    pointer.Create(*Document).SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()),
                                        Document->GetAllocator());
}

void CJsonDocument::SetInt(const std::string& path, int32_t value)
{
    if (!Document || path.empty())
        return;
    rapidjson::Pointer pointer(path.data(), path.size());
    if (IsCreatable(pointer))
        pointer.Create(*Document).SetInt(value);
}
