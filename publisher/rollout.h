// Staged releases on a site: the line's answer pointing to a release that part of the installs take, widened,
// halted, promoted, or rolled back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "publisher/command_line.h"

// Why release cannot be staged on the line, or the empty text: the line must serve a signed answer, numbered
// below it, that stages nothing yet.
std::string RolloutRefusal(const std::string& outputFolder, const std::string& channel, int32_t release);

// The line's served answer, its list pointing to release for percent of installs, signed again with its own
// number and expiry. False with the reason.
bool PointAnswerAt(const std::string& outputFolder, const std::string& channel, int32_t release, int percent,
                   const std::string& privateKey, std::string* answer, std::string* error);

// update-publish rollout and rollback; args follow the command's name.
int RolloutCommand(const std::vector<std::string>& args, const CConsole& console);
int RollbackCommand(const std::vector<std::string>& args, const CConsole& console);
