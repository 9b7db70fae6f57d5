// The C API of the conversion module, as the page's Worker calls it in the browser and the fuzz
// target natively. Every argument that holds text or a list lies in heap memory that the caller
// allocated (never on the module's stack), and is given with its size. Every answer is an object
// of the module: JSON text (UTF-8, NUL-terminated) and, for a plan, bytes beside it, both valid
// until the caller frees it with mw_free.
#pragma once

#include <cstdint>

extern "C" {

// What every answer counts in and is bounded by: the kind names, the rejections, the limits of
// the open archives, the most columns of a waveform (see module.cpp).
char* mw_constants();

// Opens the archive at `path` (NUL-terminated) and describes it; see module.cpp for the fields.
char* mw_open(const char* path);

// The files a save of the entries `indices` (`count` of them; all entries when `all` is not 0)
// writes, with their name keys; the headers of the files are the answer's bytes (mw_answer_bytes).
char* mw_plan(int handle, const uint32_t* indices, uint32_t count, int all);

// The peaks of entry `index` for a waveform of `columns` columns: float32 pairs as the answer's
// bytes (see module.cpp).
char* mw_peaks(int handle, uint32_t index, uint32_t columns);

// `names` holds `size` bytes: file names joined by '/', which no file name holds.
// The positions of the archives among the names, in the order a batch takes them.
char* mw_folder_order(const char* names, uint32_t size);
// The key of each name under which the page's file system takes two names for one file.
char* mw_name_keys(const char* names, uint32_t size);
// The folder of each archive of a batch (archive names, in the order they claim; each one
// writes), after those claimed since the last call with `fresh` set (this one, when it is set).
char* mw_batch_folders(const char* names, uint32_t size, int fresh);

// The bytes of an answer and their number (0 for an answer without bytes).
const uint8_t* mw_answer_bytes(const char* answer);
uint32_t mw_answer_size(const char* answer);

void mw_close(int handle);
void mw_free(char* answer);

// One step of a list for programs of the open archives' rows, kva2wav --list --format's bytes as
// the answer's bytes: start, an archive, its rows (with their digests and changes), the removed
// rows, the archive's end, the list's end (see module.cpp).
char* mw_list(int step, int format, int handle, const uint32_t* rows, uint32_t count, const uint8_t* changes,
              const char* text, uint32_t size);
// Which of the earlier files (names joined by '/', a folder's when `folder` is not 0, else one
// archive) is the earlier version of each open archive (names joined by '/'), as kva2wav --since
// matches them.
char* mw_earlier_of(const char* archives, uint32_t archivesSize, const char* earlier, uint32_t earlierSize, int folder);
// Compares the open archive `handle` with its earlier version at `earlierPath` (NUL-terminated;
// null when it has none): the change of each row's file, and the files removed (see module.cpp).
char* mw_compare(int handle, const char* earlierPath);

}  // extern "C"
