// File-system failures told in plain words, for the person running update-publish.
#pragma once

#include <string>
#include <system_error>

// What went wrong, as the end of a sentence such as "cannot create site/files: permission denied".
std::string PlainFailure(const std::error_code& failure);
