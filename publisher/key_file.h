// update-publish's key files: a first line that says what the file holds, then the key's 64 hexadecimal digits.
// Files of the older form, the digits alone, are still read, so that keys made before keep working.
#pragma once

#include <string>

enum class EKeyKind { Private, Public };

// The first line of a key file of this kind, e.g. "update-publish private key (Ed25519)".
std::string KeyFileHeading(EKeyKind kind);

// The key in a key file of this kind, as 64 hexadecimal digits. False with the reason when the file cannot be
// read, is no key file, or says it holds the other kind. path names the file as the person gave it; it is named in
// the reason only as KeyNameShown gives it, and the file's content never.
bool ReadKeyFile(const std::string& path, EKeyKind kind, std::string* keyHex, std::string* error);

// Writes a key file that did not exist: created exclusively (never replacing a file, however it appeared), a
// private key with mode 0600 from its creation on. False with the reason.
bool WriteNewKeyFile(const std::string& path, EKeyKind kind, const std::string& keyHex, std::string* error);

// Whether a --key value looks like key text pasted in place of a file name: a line break, a key file's heading,
// or a run of 32 or more hexadecimal digits.
bool LooksLikeKeyText(const std::string& value);

// How messages name a key given on the command line: the file name as given, or, for a value that looks like key
// text, words that do not repeat it.
std::string KeyNameShown(const std::string& value);
