// ReadListRouting: a SAX pass that keeps only the top-level "Channel" and the members of "Rollout".
#include "check/list_routing.h"

#include <rapidjson/reader.h>

#include "check/signed_list.h"
#include "support/channel_name.h"

namespace {

// Collects the routing members in one pass as the reader's events arrive: Key notes in At which
// member comes next, and the value event that follows stores it or sets Malformed. Depth is 1
// inside the outermost object and 2 directly inside the rollout, so a "Channel" inside a file
// record is ignored.
struct CRoutingHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CRoutingHandler> {
    static constexpr int MaxDepth = 512;
    enum class EAt { Other, Channel, Rollout, Release, Percent } At = EAt::Other;
    int Depth = 0;
    bool InRollout = false, Malformed = false, SawRelease = false, SawPercent = false, SawChannel = false;
    int64_t Release = 0, Percent = 0;
    std::string Channel;

    // A value where a number or a name belongs, or anything in the rollout that is no member of it.
    bool Default()
    {
        // Reached with At still set, the value has the wrong type for its key, such as
        // "Percent":"10" or "Channel":null.
        if (At != EAt::Other || (InRollout && Depth == 2))
            Malformed = true;
        At = EAt::Other;
        return true;
    }
    bool StartObject()
    {
        // InRollout must be set here, as Key accepts "Release" and "Percent" only while it holds.
        if (At == EAt::Rollout)
            InRollout = true;
        else
            Default();
        At = EAt::Other;
        return ++Depth <= MaxDepth;
    }
    bool EndObject(rapidjson::SizeType)
    {
        // Depth still counts the object being closed, so 2 is the rollout's own end.
        if (InRollout && Depth == 2)
            InRollout = false;
        return --Depth, true;
    }
    bool StartArray() { return Default(), ++Depth <= MaxDepth; }
    bool EndArray(rapidjson::SizeType) { return --Depth, true; }
    bool Key(const char* name, rapidjson::SizeType length, bool)
    {
        const std::string key(name, length);
        At = EAt::Other;
        if (Depth == 1 && key == "Channel")
            At = EAt::Channel;
        else if (Depth == 1 && key == "Rollout")
            At = EAt::Rollout;
        else if (InRollout && Depth == 2 && key == "Release")
            At = EAt::Release;
        else if (InRollout && Depth == 2 && key == "Percent")
            At = EAt::Percent;
        else if (InRollout && Depth == 2)
            Malformed = true;
        return true;
    }
    bool Number(int64_t value)
    {
        if (At == EAt::Release)
            SawRelease = true, Release = value;
        else if (At == EAt::Percent)
            SawPercent = true, Percent = value;
        else
            return Default();
        At = EAt::Other;
        return true;
    }
    bool Int(int value) { return Number(value); }
    bool Uint(unsigned value) { return Number(value); }
    bool Int64(int64_t value) { return Number(value); }
    // A value above INT64_MAX becomes -1, which fails the range check of either member instead of
    // wrapping round to a plausible number.
    bool Uint64(uint64_t value) { return Number(value > INT64_MAX ? -1 : static_cast<int64_t>(value)); }
    bool String(const char* value, rapidjson::SizeType length, bool)
    {
        if (At != EAt::Channel)
            return Default();
        Channel.assign(value, length);
        SawChannel = true;
        At = EAt::Other;
        return true;
    }
};

} // namespace

bool ReadListRouting(const std::string& fileList, CListRouting* routing)
{
    CRoutingHandler handler;
    rapidjson::Reader reader;
    rapidjson::StringStream stream(fileList.c_str());
    reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler); // no recursion: any depth leaves the stack alone
    *routing = CListRouting();
    // A list without "Channel" skips the name check and keeps the empty name of the default line.
    if (handler.Malformed || (handler.SawChannel && !IsChannelName(handler.Channel)))
        return false;
    routing->Channel = handler.Channel;
    if (!handler.SawRelease && !handler.SawPercent)
        return true;
    // The ranges are checked on the 64-bit values, before the casts below could cut them short.
    // Release 9 with Percent 10 passes; Release 0 or Percent 101 does not.
    if (!handler.SawRelease || !handler.SawPercent || handler.Release < 1 || handler.Release > MaxRelease ||
        handler.Percent < 0 || handler.Percent > 100)
        return false;
    routing->HasRollout = true;
    routing->RolloutRelease = static_cast<int32_t>(handler.Release);
    routing->RolloutPercent = static_cast<int32_t>(handler.Percent);
    return true;
}

std::string RolloutListUrl(const std::string& checkUrl, int32_t release)
{
    // With release 9, "a/b/list" gives "a/b/releases/9". Without a slash, rfind's npos plus 1
    // wraps to 0, which leaves "releases/9" alone.
    return checkUrl.substr(0, checkUrl.rfind('/') + 1) + "releases/" + std::to_string(release);
}
