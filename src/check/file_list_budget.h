// How large a file list the updater takes: the limits that keep a 32-bit updater inside its address space,
// shared with the publisher so that what it publishes is always read whole.
#pragma once

#include <cstddef>

// Budget: 500,000 files, with half as much again of headroom in each limit.

// The most of a check answer the updater keeps; a longer or endless answer ends as a failed connection.
// 500,000 files at a generous 256 bytes per record is 122 MiB, rounded up to a power of two (the answer text
// grows by doubling onto it). A usual record (32-digit digest, http URL, name, a path of a few folders) is 150
// to 230 bytes; 256 leaves room for deep and percent-encoded Chinese names. At its peak the check holds about
// 4 times a file list's text: the text or the list taken from it, the parsed document (1.6 times the text),
// and the JSON writer's buffer or the download list (1.5 times each); bench/answer_bench measures 455 MiB for
// 500,000 files. A full answer thus peaks near 530 MiB, a quarter of the 32-bit program's 2 GiB of user
// address space, and its largest block stays under 200 MiB, which that space still has in one piece between
// the DLLs. Answers of other shapes are held to the same bounds by the JSON wrapper's limits on the values one
// document may hold and on the text it writes.
constexpr size_t MaxCheckAnswerBytes = size_t{128} << 20;

// The most records a file list may have; a longer one is not a file list the updater can read. Every record
// is read before anything is touched, so the records of even an empty-looking list ("[{},{},...]") must fit,
// and a record is 11 parsed values, which the JSON wrapper bounds to 2^23 per document.
constexpr size_t MaxFileRecords = 750000;
