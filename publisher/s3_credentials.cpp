// The object store's keys from the environment or the shared credentials file (an INI file of profiles).
#include "publisher/s3_credentials.h"

#include <cstdlib>
#include <fstream>

namespace {

// Strips "\r" along with blanks, so a credentials file with Windows line ends reads the same. Text
// of blanks only becomes empty.
std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// USERPROFILE stands in for HOME on Windows. Empty when neither is set, which LoadS3Credentials
// treats as having no file.
std::string CredentialsFile(const CEnvironmentLookup& environment)
{
    const std::string named = environment("AWS_SHARED_CREDENTIALS_FILE");
    if (!named.empty())
        return named;
    std::string home = environment("HOME");
    if (home.empty())
        home = environment("USERPROFILE");
    return home.empty() ? "" : home + "/.aws/credentials";
}

// The profile's keys from the file; false when the file or the profile is not there.
bool ReadProfile(const std::string& file, const std::string& profile, CS3Credentials* credentials)
{
    std::ifstream in(file);
    if (!in)
        return false;
    // inProfile follows the section being read, while found remembers that the profile's header
    // was seen at all. A profile without keys therefore returns true, and LoadS3Credentials can
    // say what it lacks.
    bool inProfile = false, found = false;
    for (std::string line; std::getline(in, line);) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            // The name must match exactly, apart from blanks inside the brackets: "[ default ]"
            // matches "default". If a profile appears twice, both sections are read and the later
            // values win.
            inProfile = Trimmed(line.substr(1, line.size() - 2)) == profile;
            found = found || inProfile;
            continue;
        }
        // Splits at the first "=" only, so a value may hold more of them: "aws_session_token =
        // ab==" gives "ab==".
        const auto equals = line.find('=');
        if (!inProfile || equals == std::string::npos)
            continue;
        const std::string name = Trimmed(line.substr(0, equals)), value = Trimmed(line.substr(equals + 1));
        if (name == "aws_access_key_id")
            credentials->AccessKeyId = value;
        else if (name == "aws_secret_access_key")
            credentials->SecretAccessKey = value;
        else if (name == "aws_session_token")
            credentials->SessionToken = value;
    }
    return found;
}

} // namespace

// getenv returns null for an unset variable, and a std::string must not be built from null.
std::string ProcessEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool LoadS3Credentials(const std::string& profile, const CEnvironmentLookup& environment, CS3Credentials* credentials,
                       std::string* error)
{
    *credentials = {};
    // A profile given by the caller skips the environment's keys altogether, even when they are
    // set.
    if (profile.empty() && !environment("AWS_ACCESS_KEY_ID").empty()) {
        credentials->AccessKeyId = environment("AWS_ACCESS_KEY_ID");
        credentials->SecretAccessKey = environment("AWS_SECRET_ACCESS_KEY");
        credentials->SessionToken = environment("AWS_SESSION_TOKEN");
        // Half a pair is an error and does not fall through to the file, which could otherwise
        // sign with the keys of another account unnoticed.
        if (credentials->SecretAccessKey.empty()) {
            *error = "AWS_ACCESS_KEY_ID is set but AWS_SECRET_ACCESS_KEY is not";
            return false;
        }
        return true;
    }
    // AWS_PROFILE is asked only when the caller named no profile.
    std::string chosen = profile.empty() ? environment("AWS_PROFILE") : profile;
    if (chosen.empty())
        chosen = "default";
    const std::string file = CredentialsFile(environment);
    if (file.empty() || !ReadProfile(file, chosen, credentials)) {
        *error = "no keys for the object store: set AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, or give the "
                 "profile [" + chosen + "] in " + (file.empty() ? std::string("~/.aws/credentials") : file);
        return false;
    }
    // The session token is not required, as long-lived keys have none.
    if (credentials->AccessKeyId.empty() || credentials->SecretAccessKey.empty()) {
        *error = "the profile [" + chosen + "] in " + file + " lacks aws_access_key_id or aws_secret_access_key";
        return false;
    }
    return true;
}

// A variable set to the empty text counts as unset, so the search goes on to the next name.
std::string ChooseS3Region(const std::string& option, const CEnvironmentLookup& environment)
{
    if (!option.empty())
        return option;
    for (const char* name : {"AWS_REGION", "AWS_DEFAULT_REGION"}) {
        const std::string value = environment(name);
        if (!value.empty())
            return value;
    }
    return "us-east-1";
}
