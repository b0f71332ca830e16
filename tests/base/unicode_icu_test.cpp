// The generated tables against ICU, for every code point: the five
// properties the program once took from ICU must stay byte-exact.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.h"

namespace quire::unicode {
namespace {

constexpr char32_t kEnd = 0x110000;

// Every category beside ICU's name for it (not its position in the enum).
constexpr std::array<std::pair<Category, UCharCategory>, 30> kCategories = {{
    {Category::Cn, U_UNASSIGNED},
    {Category::Lu, U_UPPERCASE_LETTER},
    {Category::Ll, U_LOWERCASE_LETTER},
    {Category::Lt, U_TITLECASE_LETTER},
    {Category::Lm, U_MODIFIER_LETTER},
    {Category::Lo, U_OTHER_LETTER},
    {Category::Mn, U_NON_SPACING_MARK},
    {Category::Me, U_ENCLOSING_MARK},
    {Category::Mc, U_COMBINING_SPACING_MARK},
    {Category::Nd, U_DECIMAL_DIGIT_NUMBER},
    {Category::Nl, U_LETTER_NUMBER},
    {Category::No, U_OTHER_NUMBER},
    {Category::Zs, U_SPACE_SEPARATOR},
    {Category::Zl, U_LINE_SEPARATOR},
    {Category::Zp, U_PARAGRAPH_SEPARATOR},
    {Category::Cc, U_CONTROL_CHAR},
    {Category::Cf, U_FORMAT_CHAR},
    {Category::Co, U_PRIVATE_USE_CHAR},
    {Category::Cs, U_SURROGATE},
    {Category::Pd, U_DASH_PUNCTUATION},
    {Category::Ps, U_START_PUNCTUATION},
    {Category::Pe, U_END_PUNCTUATION},
    {Category::Pc, U_CONNECTOR_PUNCTUATION},
    {Category::Po, U_OTHER_PUNCTUATION},
    {Category::Sm, U_MATH_SYMBOL},
    {Category::Sc, U_CURRENCY_SYMBOL},
    {Category::Sk, U_MODIFIER_SYMBOL},
    {Category::So, U_OTHER_SYMBOL},
    {Category::Pi, U_INITIAL_PUNCTUATION},
    {Category::Pf, U_FINAL_PUNCTUATION},
}};

int icuCategoryOf(Category c) {
  for (const auto& [ours, icu] : kCategories) {
    if (ours == c) return icu;
  }
  return -1;
}

using UnicodeVersion = std::array<int, 3>;  // {major, minor, update}

UnicodeVersion versionOf(const UVersionInfo v) { return {v[0], v[1], v[2]}; }

UnicodeVersion icuAge(char32_t c) {
  UVersionInfo age;
  u_charAge(static_cast<UChar32>(c), age);
  return versionOf(age);
}

// Characters whose properties a later Unicode version changed, which
// therefore differ between tables and an ICU on either side of it.
struct Change {
  UnicodeVersion since;
  char32_t c;
  const char* property;
};
constexpr Change kChanges[] = {
    {{16, 0, 0}, 0x1171E, "general category"},  // AHOM CONSONANT SIGN MEDIAL RA: Mn to Mc
};

struct Property {
  const char* name;
  bool mapping;  // its value is a code point
  std::function<int64_t(char32_t)> ours;
  std::function<int64_t(UChar32)> icu;
};

TEST(UnicodeAgainstIcu, EveryCodePointOfEveryProperty) {
  const Version table = tableVersion();
  const UnicodeVersion data = {table.major, table.minor, table.update};
  UVersionInfo icuInfo;
  u_getUnicodeVersion(icuInfo);
  const UnicodeVersion icu = versionOf(icuInfo);
  std::printf("tables: Unicode %d.%d.%d; ICU %s: Unicode %d.%d.%d\n", data[0], data[1], data[2],
              U_ICU_VERSION, icu[0], icu[1], icu[2]);

  // Where the two versions differ, only what both of them know is compared:
  // characters ICU dates no later than the tables' version (ages never
  // change) and, with an older ICU, none that ICU leaves unassigned but the
  // tables assign; a mapping only where its result is such a character too;
  // nothing that a version between the two changed. With equal versions
  // everything is compared.
  const auto knownToBoth = [&](char32_t c) {
    if (icu == data) return true;
    const UnicodeVersion age = icuAge(c);
    if (age > data) return false;
    return !(icu < data && age == UnicodeVersion{0, 0, 0} && category(c) != Category::Cn);
  };
  const auto changedBetween = [&](char32_t c, const char* property) {
    for (const Change& change : kChanges) {
      if (change.c == c && std::string(change.property) == property &&
          std::min(icu, data) < change.since && change.since <= std::max(icu, data)) {
        return true;
      }
    }
    return false;
  };

  const Property properties[] = {
      {"simple upper case", true, [](char32_t c) { return int64_t{simpleUpper(c)}; },
       [](UChar32 c) { return int64_t{u_toupper(c)}; }},
      {"simple lower case", true, [](char32_t c) { return int64_t{simpleLower(c)}; },
       [](UChar32 c) { return int64_t{u_tolower(c)}; }},
      {"simple case folding", true, [](char32_t c) { return int64_t{simpleFold(c)}; },
       [](UChar32 c) { return int64_t{u_foldCase(c, U_FOLD_CASE_DEFAULT)}; }},
      {"general category", false, [](char32_t c) { return int64_t{icuCategoryOf(category(c))}; },
       [](UChar32 c) { return int64_t{u_charType(c)}; }},
      {"White_Space", false, [](char32_t c) { return int64_t{isSpace(c)}; },
       [](UChar32 c) { return int64_t{u_isUWhiteSpace(c) != 0}; }},
  };

  size_t compared = 0, skippedCodePoints = 0, skippedValues = 0;
  std::vector<int> mismatches(std::size(properties));
  for (char32_t c = 0; c < kEnd; ++c) {
    if (!knownToBoth(c)) {
      ++skippedCodePoints;
      continue;
    }
    ++compared;
    for (size_t p = 0; p < std::size(properties); ++p) {
      const Property& property = properties[p];
      const int64_t ours = property.ours(c);
      const int64_t theirs = property.icu(static_cast<UChar32>(c));
      if (ours == theirs) continue;
      if (changedBetween(c, property.name) ||
          (property.mapping && !(knownToBoth(static_cast<char32_t>(ours)) &&
                                 knownToBoth(static_cast<char32_t>(theirs))))) {
        std::printf("skipped: %s of U+%04X (tables %llX, ICU %llX)\n", property.name,
                    static_cast<unsigned>(c), static_cast<unsigned long long>(ours),
                    static_cast<unsigned long long>(theirs));
        ++skippedValues;
        continue;
      }
      if (++mismatches[p] <= 5) {
        ADD_FAILURE() << property.name << " of U+" << std::hex << std::uppercase << uint32_t{c}
                      << ": tables " << ours << ", ICU " << theirs;
      }
    }
  }
  std::printf("compared %zu code points, skipped %zu code points and %zu values\n", compared,
              skippedCodePoints, skippedValues);
  for (size_t p = 0; p < std::size(properties); ++p) {
    EXPECT_EQ(mismatches[p], 0) << properties[p].name;
  }
  EXPECT_EQ(compared + skippedCodePoints, size_t{kEnd});
  if (icu == data) {
    EXPECT_EQ(skippedCodePoints + skippedValues, 0u);
  }
}

}  // namespace
}  // namespace quire::unicode
