// update-publish check: what the updater would refuse or mishandle in an answer, and whether the release and
// the server hold what it lists.
#pragma once

#include <string>
#include <vector>

#include "publisher/release_rules.h"

struct CAnswerCheck {
    std::string ReleaseFolder;                   // when set, every listed file is compared with it
    unsigned CodePage = DefaultClientCodePage;   // the clients' ANSI code page
    bool ServedFiles = false;                    // when set, every listed Url is fetched and its digest compared
};

// One line per problem, each beginning with the record it concerns; empty when the answer is sound.
std::vector<std::string> CheckAnswer(const std::string& answer, const CAnswerCheck& check);
