// The web build's CP932 table against glibc's converter, which the Linux build decodes names with:
// every byte 0x80-0xFF alone, and every lead byte followed by every byte.
#include "platform/cp932_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/names.h"

namespace {

TEST(Cp932Table, DecodesEveryOneAndTwoByteSequenceAsGlibcDoes) {
  std::vector<std::vector<uint8_t>> sequences;
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) sequences.push_back({static_cast<uint8_t>(byte)});
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (unsigned trail = 0; trail <= 0xFF; ++trail) {
      sequences.push_back({static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)});
    }
  }
  ASSERT_EQ(sequences.size(), 15488u);
  unsigned characters = 0;
  unsigned differences = 0;
  for (const auto& bytes : sequences) {
    std::string fromTable = "x";
    std::string fromGlibc = "x";
    bool tableDecodes = platform::DecodeCp932FromTable(bytes.data(), bytes.size(), &fromTable);
    bool glibcDecodes = platform::DecodeCp932Char(bytes.data(), bytes.size(), &fromGlibc);
    if (tableDecodes != glibcDecodes || fromTable != fromGlibc) {
      if (++differences <= 10) {
        ADD_FAILURE() << std::hex << "bytes " << unsigned{bytes[0]} << " " << (bytes.size() > 1 ? unsigned{bytes[1]} : 0u)
                      << ": table " << tableDecodes << " '" << fromTable << "', glibc " << glibcDecodes << " '"
                      << fromGlibc << "'";
      }
    }
    characters += tableDecodes;
  }
  EXPECT_EQ(differences, 0u);
  // The table is no empty one that agrees only on refusals.
  EXPECT_GT(characters, 9000u);
}

}  // namespace
