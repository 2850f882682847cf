// A site's release lines and staged releases: where each line's answer and each published list lies, and what a
// publish carries over from the site it replaces.
//
// get/update/patch              the default line's answer (get/update/<channel>/patch for another line)
// get/update/releases/<n>       every list published for the line, signed as release n: a staged release's
//                               list, which its line's answer points to, and the lists a rollback goes back to
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

// The folder of a line's answers below the site's top: get/update, or get/update/<channel>.
std::string LineFolder(const std::string& channel);
// get/update/patch or get/update/<channel>/patch.
std::string AnswerPathOf(const std::string& channel);
// <line folder>/releases/<release>.
std::string ReleaseListPathOf(const std::string& channel, int32_t release);

// Puts every file below the output's get/update (other lines' answers, published lists) into the staged site
// at the same path, as hard links (a copy where a link fails), except the line's own answer and its gzip, which
// the publish writes. False with the reason.
bool CarryAnswers(const std::string& outputFolder, const std::filesystem::path& staging, const std::string& channel,
                  std::string* error);

// The objects (paths below the site's top) that the site's answers and published lists name: a publish records
// them as named again, so that --keep never removes what a served list needs.
std::set<std::string> ObjectsOfServedLists(const std::filesystem::path& siteTop);

// The list with one more top-level member ("name":value, value as JSON text), before its closing brace.
std::string WithListMember(const std::string& fileList, const std::string& name, const std::string& value);

// The list without its top-level "Rollout" member, which the publisher always writes last.
std::string WithoutRollout(const std::string& fileList);
