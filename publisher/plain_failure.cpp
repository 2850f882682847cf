// The common failures of a publish in words a release engineer acts on; the rest in the system's own words.
#include "publisher/plain_failure.h"

// Turns an error code into the end of a sentence, comparing its portable condition with the known
// failures in turn and falling back to the system's message.
std::string PlainFailure(const std::error_code& failure)
{
    // Platforms number their errors differently; the condition lets one comparison serve them all,
    // as for Windows' access denied and POSIX's EACCES.
    const std::error_condition condition = failure.default_error_condition();
    if (condition == std::errc::permission_denied || condition == std::errc::operation_not_permitted)
        return "permission denied";
    if (condition == std::errc::no_such_file_or_directory)
        return "it does not exist";
    if (condition == std::errc::no_space_on_device)
        return "the disk is full";
    if (condition == std::errc::read_only_file_system)
        return "the disk is read-only";
    if (condition == std::errc::not_a_directory)
        return "a part of the path is a file, not a folder";
    if (condition == std::errc::is_a_directory)
        return "it is a folder";
    if (condition == std::errc::filename_too_long)
        return "the path is too long";
    if (condition == std::errc::file_exists)
        return "it exists already";
    if (condition == std::errc::directory_not_empty)
        return "the folder is not empty";
    // Asked of the code itself, so that the text comes from its own category.
    return failure.message();
}
