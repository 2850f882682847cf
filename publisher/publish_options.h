// update-publish publish's command line: the options read and checked before anything is read from disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "publisher/expiry_date.h"
#include "publisher/release_rules.h"
#include "publisher/site_layout.h"

struct CPublishOptions {
    std::string ReleaseFolder, BaseUrlText, OutputFolder;
    std::set<std::string> Deferred;
    std::string KeyFile, ReleaseText, ExpiresText;
    int32_t Release = 0;                 // ReleaseText's number
    int ExpiryDays = DefaultExpiryDays; // ExpiresText's number
    bool Clean = false, SkipRefused = false;
    unsigned CodePage = DefaultClientCodePage;
    std::vector<std::string> Earlier; // earlier release folders, in the order given
    ESiteLayout Layout = ESiteLayout::Plain;
    size_t Keep = 0; // publishes whose objects a content site keeps; 0: all
    std::string Channel; // the release line; empty: the default
    int RolloutPercent = -1; // a staged release for this share of installs; -1: the answer for every install
};

// The options, or the reason they cannot be used in error. No message repeats a value that looks like key text.
bool ReadPublishOptions(const std::vector<std::string>& args, CPublishOptions* options, std::string* error);

// An argument as messages show it: as given, or words in its place when it looks like key text.
std::string ArgumentShown(const std::string& argument);
