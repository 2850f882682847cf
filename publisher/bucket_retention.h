// Which objects of a bucket no served list names any more: those may go once they are older than a grace, so
// that a player still fetching a previous release keeps its files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "publisher/s3_session.h"

// The keys below objectKeys that no list served from the bucket names (every line's answer and numbered lists,
// read from the bucket itself) nor any of alsoServed (lists served from now on), stored at or before notAfter
// (seconds since 1970); none while a served list is younger than that, since what it replaced has then not been
// unnamed for the grace. False with the reason when a served list cannot be read: then nothing may be deleted.
bool FindUnreferenced(CS3Session& session, const std::string& keyPrefix, const std::string& objectKeys,
                      const std::vector<std::string>& alsoServed, int64_t now, int64_t notAfter,
                      std::vector<std::string>* keys, std::string* error);
