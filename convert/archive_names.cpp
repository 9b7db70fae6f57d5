/*
 * Picks the archives out of a list of file names by their ending and gives back their indices in
 * sorted order, leaving the list itself untouched.
 */
#include "convert/archive_names.h"

#include <algorithm>

namespace convert {
namespace {

// ASCII letters folded to lower case; other bytes (UTF-8 included) as they are.
std::string Folded(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace

bool IsArchiveName(const std::string& name) {
  return name.size() >= 4 && Folded(name.substr(name.size() - 4)) == ".kva";
}

std::vector<size_t> ArchiveNameOrder(const std::vector<std::string>& names) {
  std::vector<size_t> order;
  for (size_t n = 0; n < names.size(); ++n) {
    if (IsArchiveName(names[n])) order.push_back(n);
  }
  std::sort(order.begin(), order.end(), [&names](size_t a, size_t b) {
    std::string foldedA = Folded(names[a]), foldedB = Folded(names[b]);
    // Names that differ only in case fold alike, so their raw bytes decide: "A.kva" comes before
    // "a.kva" whatever their order in the list.
    return foldedA != foldedB ? foldedA < foldedB : names[a] < names[b];
  });
  return order;
}

}  // namespace convert
