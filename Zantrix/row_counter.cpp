/*
 * Counts how often a rule's condition and result hold over the rows of a table, by two routes that
 * must agree. RowWalkCounter tests each row in turn. PairBitsetCounter spreads the table at
 * construction into one bitset per pair, then ANDs the condition's bitsets, ORs the result's and
 * counts the bits block by block. The bit counting goes through a function pointer set at load to
 * suit the processor.
 */
#include "Zantrix/row_counter.h"

#include <algorithm>
#include <bit>

namespace Zantrix {

namespace {

// A block is 64 words, or 4096 rows. Combining the pairs a block at a time keeps the scratch
// arrays at 512 bytes each, whatever the size of the table.
constexpr std::size_t kBlockWords = 64;

struct BlockCounts {
  long long support = 0;
  long long both = 0;
  long long result = 0;
};

// The popcounts of one block.
inline __attribute__((always_inline)) void countBlockBody(const std::uint64_t* condition, const std::uint64_t* result,
                                                          std::size_t words, BlockCounts* counts) {
  long long support = 0;
  long long both = 0;
  long long any = 0;
  for (std::size_t w = 0; w < words; ++w) {
    support += std::popcount(condition[w]);
    both += std::popcount(condition[w] & result[w]);
    any += std::popcount(result[w]);
  }
  counts->support += support;
  counts->both += both;
  counts->result += any;
}

// The generic x86-64 target has no popcount instruction; processors that have one get a copy that uses it. The
// choice is made once, at load (an ifunc resolver would run before a sanitizer's runtime is ready).
__attribute__((target("popcnt"))) void countBlockPopcnt(const std::uint64_t* condition, const std::uint64_t* result,
                                                        std::size_t words, BlockCounts* counts) {
  // The body has to be inlined here: std::popcount becomes the processor's instruction only when
  // compiled within a function that has this target.
  countBlockBody(condition, result, words, counts);
}

void countBlockPlain(const std::uint64_t* condition, const std::uint64_t* result, std::size_t words,
                     BlockCounts* counts) {
  countBlockBody(condition, result, words, counts);
}

using CountBlock = void (*)(const std::uint64_t*, const std::uint64_t*, std::size_t, BlockCounts*);

CountBlock chooseCountBlock() {
  // Fills in the processor data that __builtin_cpu_supports reads, which may not be ready this
  // early in loading.
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") ? countBlockPopcnt : countBlockPlain;
}

// Set during static initialisation, so count must not be called from another file's static
// initialiser, where this pointer may still be null.
const CountBlock countBlock = chooseCountBlock();

}  // namespace

RowCounts RowWalkCounter::count(std::span<const ColumnClass> conditions, std::span<const ColumnClass> results) const {
  RowCounts counts;
  const int rows = table_.rowCount();
  for (int i = 0; i < rows; ++i) {
    const auto row = table_.row(i);
    // Starting from true for the AND and from false for the OR gives empty lists their meaning: an
    // empty condition holds, an empty result does not.
    bool condition = true;
    for (const auto& pair : conditions) condition = condition && row[pair.column] == pair.classIndex;
    bool result = false;
    for (const auto& pair : results) result = result || row[pair.column] == pair.classIndex;
    if (condition) {
      ++counts.support;
      if (result) ++counts.bothHold;
    } else {
      ++counts.conditionFails;
      if (result) ++counts.resultHoldsWithout;
    }
  }
  return counts;
}

PairBitsetCounter::PairBitsetCounter(const StatisticsTable& table)
    : rows_(table.rowCount()), words_((static_cast<std::size_t>(table.rowCount()) + 63) / 64) {
  int pairs = 0;
  for (int c = 0; c < table.scaleCount(); ++c) {
    // Pairs are numbered column after column: with 3 classes in column 0 and 4 in column 1, column
    // 1 starts at 3 and its class 2 is pair 5.
    firstPair_.push_back(pairs);
    pairs += table.classCount(c);
  }
  bits_.assign(static_cast<std::size_t>(pairs) * words_, 0);
  for (int i = 0; i < rows_; ++i) {
    const auto row = table.row(i);
    for (int c = 0; c < table.scaleCount(); ++c) {
      const int cls = row[c];
      // A class outside the column's scale has no bitset; the row then counts as matching no pair
      // of that column.
      if (cls < 0 || cls >= table.classCount(c)) continue;
      // Row 70 is bit 6 of word 1 in its pair's bitset.
      bits_[(static_cast<std::size_t>(firstPair_[c]) + cls) * words_ + i / 64] |= std::uint64_t{1} << (i % 64);
    }
  }
}

RowCounts PairBitsetCounter::count(std::span<const ColumnClass> conditions,
                                   std::span<const ColumnClass> results) const {
  std::uint64_t condition[kBlockWords];
  std::uint64_t result[kBlockWords];
  const std::uint64_t* conditionBits[64];
  const std::uint64_t* resultBits[64];
  // Rules of more pairs than fit the pointer arrays are counted in slices of pointers; the search never builds any.
  const std::size_t conditionCount = std::min<std::size_t>(conditions.size(), 64);
  const std::size_t resultCount = std::min<std::size_t>(results.size(), 64);
  for (std::size_t i = 0; i < conditionCount; ++i) conditionBits[i] = bitsOf(conditions[i]);
  for (std::size_t i = 0; i < resultCount; ++i) resultBits[i] = bitsOf(results[i]);

  BlockCounts totals;
  // Covers the rows in the last word: 130 rows need 3 words and leave 2 rows in the third, so the
  // mask is 3. A multiple of 64 is handled apart, because the shift by 0 would give an empty mask.
  const std::uint64_t lastMask = rows_ % 64 == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << (rows_ % 64)) - 1;
  for (std::size_t base = 0; base < words_; base += kBlockWords) {
    const std::size_t words = std::min(kBlockWords, words_ - base);
    if (conditionCount == 0) {
      std::fill(condition, condition + words, ~std::uint64_t{0});
      // Without the mask an empty condition would count bits past the last row. Pair bitsets have
      // no such bits.
      if (base + words == words_) condition[words - 1] = lastMask;
    } else {
      std::copy(conditionBits[0] + base, conditionBits[0] + base + words, condition);
      for (std::size_t p = 1; p < conditionCount; ++p) {
        const std::uint64_t* bits = conditionBits[p] + base;
        for (std::size_t w = 0; w < words; ++w) condition[w] &= bits[w];
      }
      for (std::size_t p = 64; p < conditions.size(); ++p) {
        const std::uint64_t* bits = bitsOf(conditions[p]) + base;
        for (std::size_t w = 0; w < words; ++w) condition[w] &= bits[w];
      }
    }
    if (resultCount == 0) {
      std::fill(result, result + words, std::uint64_t{0});
    } else {
      std::copy(resultBits[0] + base, resultBits[0] + base + words, result);
      for (std::size_t p = 1; p < resultCount; ++p) {
        const std::uint64_t* bits = resultBits[p] + base;
        for (std::size_t w = 0; w < words; ++w) result[w] |= bits[w];
      }
      for (std::size_t p = 64; p < results.size(); ++p) {
        const std::uint64_t* bits = bitsOf(results[p]) + base;
        for (std::size_t w = 0; w < words; ++w) result[w] |= bits[w];
      }
    }
    countBlock(condition, result, words, &totals);
  }
  RowCounts counts;
  counts.support = static_cast<int>(totals.support);
  counts.bothHold = static_cast<int>(totals.both);
  // The other two counts follow by subtraction. With 100 rows, support 30, both 25 and the result
  // holding in 40, the condition fails in 70 and the result holds without it in 15.
  counts.conditionFails = rows_ - counts.support;
  counts.resultHoldsWithout = static_cast<int>(totals.result - totals.both);
  return counts;
}

}  // namespace Zantrix
