// The keys for the object store, found where every S3 tool finds them: the environment, else the shared
// credentials file and its profile. Never on the command line.
#pragma once

#include <functional>
#include <string>

#include "publisher/s3_signature.h"

// Reads one environment variable ("" when unset); the process's own by default, a table in tests.
using CEnvironmentLookup = std::function<std::string(const char* name)>;
std::string ProcessEnvironment(const char* name);

// With profile empty: AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY (with AWS_SESSION_TOKEN) when set, else the
// profile AWS_PROFILE names, else "default". With a profile: that profile only. Profiles are read from
// AWS_SHARED_CREDENTIALS_FILE, else ~/.aws/credentials. False with the reason, which never holds a secret.
bool LoadS3Credentials(const std::string& profile, const CEnvironmentLookup& environment, CS3Credentials* credentials,
                       std::string* error);

// The region: the option when given, else AWS_REGION, else AWS_DEFAULT_REGION, else "us-east-1".
std::string ChooseS3Region(const std::string& option, const CEnvironmentLookup& environment);
