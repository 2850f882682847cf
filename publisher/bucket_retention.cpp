// Finds the objects no served list names, reading the lists from the bucket as players would get them.
#include "publisher/bucket_retention.h"

#include <map>

#include "publisher/s3_bucket.h"
#include "publisher/upload_plan.h"

bool FindUnreferenced(CS3Session& session, const std::string& keyPrefix, const std::string& objectKeys,
                      const std::vector<std::string>& alsoServed, int64_t now, int64_t notAfter,
                      std::vector<std::string>* keys, std::string* error)
{
    keys->clear();
    std::vector<CStoredObject> lists, objects;
    if (!ListStoredObjects(session, keyPrefix + "get/update/", &lists, error) ||
        !ListStoredObjects(session, objectKeys + "/", &objects, error))
        return false;
    std::map<std::string, uint64_t> named;
    for (const std::string& text : alsoServed)
        ReadNamedObjects(text, &named);
    // An object is unnamed for a grace only once every list served now has been served that long: a player who
    // took the list before it (from a cache within its age, or still downloading) may still fetch it until then.
    bool listsSettled = alsoServed.empty() || now <= notAfter; // those are served from now on
    for (const CStoredObject& list : lists) {
        const std::string path = list.Key.substr(keyPrefix.size());
        if (ClassifyListPath(path) == EListPath::None || IsGzipPath(path))
            continue;
        listsSettled = listsSettled && list.LastModified > 0 && list.LastModified <= notAfter;
        std::string text;
        if (!GetStoredObject(session, list.Key, &text, error))
            return false;
        if (!ReadNamedObjects(text, &named)) {
            *error = "the served list " + list.Key + " cannot be read as a file list: nothing was deleted";
            return false;
        }
    }
    if (!listsSettled)
        return true;
    for (const CStoredObject& object : objects) {
        const auto slash = object.Key.rfind('/');
        const std::string name = object.Key.substr(slash + 1);
        if (!named.count(name) && object.LastModified > 0 && object.LastModified <= notAfter)
            keys->push_back(object.Key);
    }
    return true;
}
