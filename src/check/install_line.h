// An install's place among the studio's releases: the release line the client chose for it (update.channel) and
// its rollout number (update.rollout), both kept beside the program.
//
// update.channel is the client's to write: a line name (see support/channel_name.h), nothing else in it but a
// line feed at its end. Without it the install follows the default line.
// update.rollout is the updater's: a number 0 to 99 drawn once from the system's random source. It only decides
// whether the install is among the first to take a staged release; it names no machine and no player.
#pragma once

#include <cstdint>
#include <string>

// The line the install follows; "" for the default, also when update.channel holds no line name (logged).
std::string InstallChannel();

// The path of the check answer below the server's base: /get/update/patch, or /get/update/<channel>/patch.
std::string CheckPathFor(const std::string& channel);

// The install's rollout number, drawn and recorded when update.rollout is missing or unreadable; -1 when no
// number could be drawn. A number that cannot be recorded is used for this run and drawn afresh at the next.
int32_t InstallRolloutNumber();
