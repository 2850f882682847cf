// Reading publish's options: each value checked where it is read, the combinations once all are known.
#include "publisher/publish_options.h"

#include "check/release_record.h"
#include "publisher/command_line.h"
#include "publisher/key_file.h"
#include "support/channel_name.h"

namespace {

// Always returns false, so a check can store its reason and fail in one return statement. The
// caller's error pointer must not be null.
bool Refuse(std::string* error, const std::string& reason)
{
    *error = reason;
    return false;
}

// An option's value into the options; false with the reason.
bool ReadOptionValue(const std::string& option, const std::string& value, CPublishOptions* options, std::string* error)
{
    // The branches must cover the names in TakesValue. The last one tests no name and reads
    // whatever is left as --code-page, so a new option needs a branch of its own above it.
    if (option == "--deferred") {
        options->Deferred.insert(value);
    } else if (option == "--key") {
        options->KeyFile = value;
    } else if (option == "--release") {
        options->ReleaseText = value;
    } else if (option == "--expires") {
        options->ExpiresText = value;
        // The text is kept beside the number because ExpiryDays starts at a default: only a
        // non-empty ExpiresText tells CheckCombinations that the option was given.
        if (!ReadExpiryDays(value, &options->ExpiryDays))
            return Refuse(error, "--expires needs a number of days from 1 to " + std::to_string(LongestExpiryDays) +
                                     ", not " + ArgumentShown(value));
    } else if (option == "--earlier") {
        options->Earlier.push_back(value);
    } else if (option == "--layout") {
        if (value != "plain" && value != "content")
            return Refuse(error, "--layout is plain or content");
        options->Layout = value == "plain" ? ESiteLayout::Plain : ESiteLayout::Content;
    } else if (option == "--keep") {
        // The order matters: std::stoul throws on empty text or text without digits, and the
        // six-character cap keeps its result in range. "007" gives 7, while "000" is refused
        // because Keep uses 0 for keeping everything.
        if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(value) == 0)
            return Refuse(error, "--keep needs a number of publishes from 1 to 999999");
        options->Keep = std::stoul(value);
    } else if (option == "--channel") {
        if (!IsChannelName(value))
            return Refuse(error, "--channel needs a line name of 1 to " + std::to_string(MaxChannelName) +
                                     " lower-case letters, digits, '-' and '_', not " + ArgumentShown(value));
        options->Channel = value;
    } else if (option == "--rollout") {
        // Two digits at most, so "100" fails on length and "-1" on its sign. 0 is a real share,
        // distinct from the -1 that means no staged release.
        if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos)
            return Refuse(error, "--rollout needs the share of installs in per cent, 0 to 99");
        options->RolloutPercent = std::stoi(value);
    } else if (!ReadCodePage(value, &options->CodePage)) {
        return Refuse(error, "--code-page " + ArgumentShown(value) +
                                 " is not a code page this system can convert names into");
    }
    return true;
}

// A name missing here never reaches ReadOptionValue; ReadPublishOptions reports it as an unknown
// option.
bool TakesValue(const std::string& option)
{
    for (const char* const name : {"--deferred", "--key", "--release", "--expires", "--code-page", "--earlier",
                                   "--layout", "--keep", "--channel", "--rollout"})
        if (option == name)
            return true;
    return false;
}

// The three arguments, or why there are not three.
bool ReadPositional(const std::vector<std::string>& positional, CPublishOptions* options, std::string* error)
{
    // Checked before anything is stored, and it makes positional[3], the first argument too many,
    // valid to read for the message.
    if (positional.size() > 3)
        return Refuse(error, "publish takes three arguments, a release folder, a base URL and an output folder, but "
                             "was given " + std::to_string(positional.size()) + ": " +
                                 ArgumentShown(positional[3]) + " is one too many (an option's value without its option?)");
    if (positional.size() < 3)
        return Refuse(error, "publish needs a release folder, a base URL and an output folder");
    options->ReleaseFolder = positional[0];
    options->BaseUrlText = positional[1];
    options->OutputFolder = positional[2];
    return true;
}

// The options that go together or exclude each other.
bool CheckCombinations(CPublishOptions* options, std::string* error)
{
    // The two sides differ when exactly one of the texts is empty, so both or neither pass. An
    // empty value counts as not given.
    if (options->KeyFile.empty() != options->ReleaseText.empty())
        return Refuse(error, "--key and --release go together");
    if (!options->ExpiresText.empty() && options->KeyFile.empty())
        return Refuse(error, "--expires goes with --key: only a signed list carries an expiry");
    // The number is parsed only when a text was given; otherwise Release keeps its 0.
    if (!options->ReleaseText.empty() && !ReleaseFromText(options->ReleaseText, &options->Release))
        return Refuse(error, "--release needs a number from 0 to 999999999");
    if (options->Keep > 0 && options->Layout != ESiteLayout::Content)
        return Refuse(error, "--keep goes with --layout content: a plain site keeps only the release it lists");
    // Two lists served at once name two versions of a path: only a content site holds both.
    if ((options->RolloutPercent >= 0 || !options->Channel.empty()) && options->Layout != ESiteLayout::Content)
        return Refuse(error, std::string(options->RolloutPercent >= 0 ? "--rollout" : "--channel") +
                                 " goes with --layout content: the site then serves two releases at once, and "
                                 "only objects by content keep both versions of a file");
    // Testing the key alone is enough, since the first check has already tied --key to --release.
    if (options->RolloutPercent >= 0 && options->KeyFile.empty())
        return Refuse(error, "--rollout goes with --key and --release: the staged list is signed and numbered");
    return true;
}

} // namespace

// Values go straight into options, so a failed call can leave them partly filled. Start from a
// fresh CPublishOptions. A repeated --deferred or --earlier adds to its collection, while for the
// other options with a value the last one wins.
bool ReadPublishOptions(const std::vector<std::string>& args, CPublishOptions* options, std::string* error)
{
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--clean") {
            options->Clean = true;
        } else if (arg == "--skip-refused") {
            options->SkipRefused = true;
        } else if (TakesValue(arg)) {
            // The message can show arg as it is, because TakesValue has just matched it to a fixed
            // name.
            if (i + 1 >= args.size())
                return Refuse(error, arg + " needs a value");
            // The increment consumes the value, so the loop doesn't read it again as an argument.
            // It is taken even when it begins with "--".
            if (!ReadOptionValue(arg, args[++i], options, error))
                return false;
        } else if (arg.rfind("--", 0) == 0) {
            // rfind with position 0 matches only at the start, so this is a prefix test. An
            // argument with a single dash, such as "-x", counts as positional.
            return Refuse(error, "unknown option " + ArgumentShown(arg));
        } else {
            positional.push_back(arg);
        }
    }
    // Combinations are checked last because options may come in any order, and only once the three
    // positional arguments are there.
    return ReadPositional(positional, options, error) && CheckCombinations(options, error);
}

std::string ArgumentShown(const std::string& argument)
{
    return LooksLikeKeyText(argument) ? "an argument that looks like key text (not shown)" : argument;
}
