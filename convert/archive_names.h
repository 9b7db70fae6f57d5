// Which files of a folder are archives, and the order in which a batch takes them: the window and
// the page both open a folder as the archives directly inside it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace convert {

// A file name ending in ".kva", its ASCII letters in any case.
bool IsArchiveName(const std::string& name);

// The positions in `names` of the archive names among them, in name order: ASCII letters folded to
// lower case first, then byte for byte.
std::vector<size_t> ArchiveNameOrder(const std::vector<std::string>& names);

}  // namespace convert
